// The readable form of encoded messages: the name tables, each message
// type's mandatory part, the optional part, and messages cut short at every
// length, which must never be read beyond their last octet.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ss7/isup/procedures/ISUPMessageDissector.h"
#include "ss7/mtp3/MTP3Msg.h"

namespace {

using Bytes = std::vector<uint8_t>;

const MTP3RoutingLabel kLabel({"", 2, 100, 5}, {"", 1, 2, 3}, 1);
const char* const kLabelText = "[opc:(1.2.3) dpc:(2.100.5) sls:1] ";

// An MTP3 message of the service indicator with the label and the SIF.
std::unique_ptr<MTP3Msg> Message(const Bytes& sif, uint8_t si = 5) {
    Bytes raw{uint8_t(0x80 | si), 0, 0, 0, 0};
    kLabel.Encode(raw.data() + 1);
    raw.insert(raw.end(), sif.begin(), sif.end());
    return MTP3Msg::FromRawData(raw.data(), unsigned(raw.size()));
}

// The dissection of exactly these octets, from a heap block of their size
// so that a read beyond them is an AddressSanitizer report.
std::string Dissect(const Bytes& octets) {
    auto exact = std::make_unique<uint8_t[]>(octets.size());
    std::copy(octets.begin(), octets.end(), exact.get());
    return InternalDissectMessage(exact.get(), unsigned(octets.size()));
}

int Rows(const value_string* table) {
    int n = 0;
    while (table[n].strptr)
        ++n;
    return n;
}

// IAM for CIC 1: nature of connection, forward call indicators, category,
// medium, the called number 5551234 (odd), then the calling number 1234.
const Bytes kIam{0x01, 0x00, 0x01, 0x00, 0x20, 0x01, 0x0A, 0x00, 0x02, 0x08, 0x06, 0x83,
                 0x10, 0x55, 0x15, 0x32, 0x04, 0x0A, 0x04, 0x03, 0x13, 0x21, 0x43, 0x00};

TEST(ISUPMessageDissector, NameTables) {
    EXPECT_EQ(Rows(isup_message_strings), 49);
    EXPECT_EQ(Rows(isup_parameter_strings), 95);
    EXPECT_EQ(Rows(cause_strings), 77);
    EXPECT_STREQ(MatchStringFromVal(59, isup_parameter_strings), "MCID request indicators");
    EXPECT_STREQ(MatchStringFromVal(46, isup_message_strings), "UCIC");
    EXPECT_EQ(MatchStringFromVal(15, cause_strings), nullptr);
    EXPECT_EQ(ValueToString(0x99, isup_message_strings, "UNKNOWN (0x%02X)"), "UNKNOWN (0x99)");
    EXPECT_EQ(ValueToString(110, cause_strings, "UNKNOWN (0x%02X)"),
              "Message with inrecognized parameter");
}

TEST(ISUPMessageDissector, AnOutgoingIamShowsLabelCicParametersAndDigits) {
    EXPECT_EQ(std::string(DissectMessage(*Message(kIam), kDissectOutgoing)),
              std::string(kLabelText) +
                  "cic=0001 -> IAM"
                  "\n\tNature of connection indicators:00"
                  "\n\tForward call indicators:20 01"
                  "\n\tCalling party category:0A"
                  "\n\tTransmission medium requirement:00"
                  "\n\tCalled party number:83 10 55 15 32 04 (5551234)"
                  "\n\tCalling party number:03 13 21 43 (1234)");
}

TEST(ISUPMessageDissector, MandatoryAndOptionalPartsByType) {
    struct Case {
        const char* what;
        Bytes octets;  // from the type octet
        const char* text;
    } cases[] = {
        {"COT", {0x05, 0x00}, "COT\n\tContinuity indicators:00"},
        {"REL cause 16",
         {0x0C, 0x02, 0x00, 0x02, 0x80, 0x90},
         "REL\n\tCause indicators:80 90 (16-Normal call clear)"},
        {"REL cause 52 unknown",
         {0x0C, 0x02, 0x00, 0x02, 0x80, 0xB4},
         "REL\n\tCause indicators:80 B4 (52-UNKNOWN (0x34))"},
        {"type 0x99: the next octet points to the optional part",
         {0x99, 0x01, 0x27, 0x01, 0x05, 0x00},
         "UNKNOWN (0x99)\n\tAutomatic congestion level:05"},
        {"ACM with an optional cause",
         {0x06, 0x14, 0x01, 0x01, 0x12, 0x02, 0x80, 0x91, 0x00},
         "ACM\n\tBackward call indicators:14 01\n\tCause indicators:80 91 (17-User busy)"},
        {"CGB",
         {0x18, 0x00, 0x01, 0x02, 0x07, 0x03},
         "CGB\n\tCircuit group supervision msg type:00\n\tRange and status:07 03"},
        {"CQR",
         {0x2B, 0x02, 0x03, 0x01, 0x00, 0x01, 0x0C},
         "CQR\n\tRange and status:00\n\tCircuit state indicators:0C"},
        {"PAM around a COT", {0x28, 0x05, 0x01}, "PAM: COT\n\tContinuity indicators:01"},
        {"RLC", {0x10, 0x00}, "RLC"},
        // Cut short: the rule's error, or the parameter's name and error.
        {"IAM of 4 octets",
         {0x01, 0x00, 0x20, 0x01},
         "IAM (ERROR: Fixed length params should be 5 bytes, but param length is just 3 bytes)"},
        {"ACM of 2 octets",
         {0x06, 0x14},
         "ACM (ERROR: Fixed length params should be 2 bytes, but param length is just 1 bytes)"},
        {"COT alone",
         {0x05},
         "COT (ERROR: Fixed length params should be 1 bytes, but param length is just 0 bytes)"},
        {"REL whose pointer leads out",
         {0x0C, 0x05, 0x00},
         "REL\n\tCause indicators. Parameter length error"},
        {"REL without its pointer", {0x0C}, "REL\n\tCause indicators. Parameter length error"},
        {"REL whose cause runs past the end",
         {0x0C, 0x02, 0x00, 0x04, 0x80},
         "REL\n\tCause indicators. Parameter length error"},
        {"optional parameter longer than the rest",
         {0x06, 0x14, 0x01, 0x01, 0x29, 0x05, 0x01},
         "ACM\n\tBackward call indicators:14 01\n\tOptional backward call indicators. Parameter "
         "length error"},
        {"optional parameter without its length",
         {0x06, 0x14, 0x01, 0x01, 0x29},
         "ACM\n\tBackward call indicators:14 01\n\tOptional backward call indicators. Parameter "
         "length error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Dissect(c.octets), c.text);
    }
}

TEST(ISUPMessageDissector, DigitsStopAtTwentyAndHonourTheEvenIndicator) {
    // Calling party number, even, 13 octets of address signals 21 43 ...:
    // 26 digits cut to 20.
    Bytes rel{0x0C, 0x02, 0x04, 0x02, 0x80, 0x90, 0x0A, 0x0F, 0x03, 0x13};
    for (int i = 0; i < 13; ++i)
        rel.push_back(0x21);
    rel.push_back(0x00);
    const std::string text = Dissect(rel);
    EXPECT_NE(text.find(" (12121212121212121212)"), std::string::npos) << text;
    // Odd: the filler digit of the last octet is left out.
    EXPECT_NE(
        Dissect({0x0C, 0x02, 0x04, 0x02, 0x80, 0x90, 0x0A, 0x04, 0x83, 0x13, 0x21, 0x03, 0x00})
            .find("Calling party number:83 13 21 03 (123)"),
        std::string::npos);
}

TEST(ISUPMessageDissector, NoLengthOfAMessageIsReadBeyond) {
    const Bytes samples[] = {
        kIam,
        {0x0C, 0x02, 0x04, 0x02, 0x80, 0x90, 0x0A, 0x04, 0x83, 0x13, 0x21, 0x03, 0x00},
        {0x2B, 0x02, 0x03, 0x01, 0x00, 0x01, 0x0C},
        {0x18, 0x00, 0x01, 0x02, 0x07, 0x03},
        {0x21, 0x01, 0x02, 0x03, 0x02, 0x80, 0x90, 0x00},
        {0x28, 0x01, 0x00, 0x20, 0x01, 0x0A, 0x00, 0x02, 0x08, 0x06, 0x83},
        {0x99, 0xFF, 0xFF, 0xFF},
    };
    for (const Bytes& sample : samples)
        for (size_t n = 1; n <= sample.size(); ++n) {
            const std::string text = Dissect(Bytes(sample.begin(), sample.begin() + long(n)));
            EXPECT_FALSE(text.empty());
        }
    // Every type octet with pointers that lead everywhere.
    for (int type = 0; type < 256; ++type)
        for (int pointer : {0, 1, 2, 7, 200, 255})
            Dissect({uint8_t(type), uint8_t(pointer), uint8_t(pointer), uint8_t(pointer)});
}

TEST(ISUPMessageDissector, OtherServiceIndicatorsAndShortMessages) {
    EXPECT_EQ(std::string(DissectMessage(*Message({0x11, 0x22}, 0), kDissectIncoming)),
              std::string(kLabelText) +
                  "<- (Don't know how to format Management messages messages)\n\t 11 22");
    EXPECT_EQ(std::string(DissectMessage(*Message({}), kDissectIncoming)),
              "ERROR: msg==NULL or msg size==0!");
    EXPECT_EQ(std::string(DissectMessage(MTP3Msg(), kDissectIncoming)),
              "ERROR: msg==NULL or msg size==0!");
    for (unsigned octets : {1u, 2u}) {
        try {
            DissectMessage(*Message(Bytes(octets, 0x01)), kDissectIncoming);
            ADD_FAILURE() << octets << " octets dissected";
        } catch (const KBaseException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Byte | Out of bounds offset: " + std::to_string(octets));
        }
    }
    // A received COT of CIC 0x123.
    EXPECT_EQ(std::string(DissectMessage(*Message({0x23, 0x01, 0x05, 0x01}), kDissectIncoming)),
              std::string(kLabelText) + "cic=0123 <- COT\n\tContinuity indicators:01");
}

}  // namespace
