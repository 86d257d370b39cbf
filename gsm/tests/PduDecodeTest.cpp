/*
 * Builds PDUs as hexadecimal strings, runs them through PduCodec::Decode and compares the filled
 * SmsRecvInfo with values worked out from the octets. Deliver joins the shared constants and a
 * case's own fields into one delivery, SevenBitWithHeader makes packed text that follows a
 * user-data header, and DecodeWith decodes and expects the result 0. Tests whose input is
 * malformed or makes the decoder throw call Decode directly. The user-data length is passed apart
 * from the data, so that a test can make the two disagree.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "gsm/GSM0338Encoder.h"
#include "gsm/PduCodec.h"

using PDU::PduCodec;

namespace {

// The leading 07 counts the octets after it: the type octet 91 and six octets of digits. The low
// half of an octet is the earlier digit, so F1 holds the last digit 1 and the filler F.
constexpr const char* kServiceCentre = "07915511000000F1";  // +55110000001
// Here the length counts digits instead of octets: 0D is 13 digits, which take seven octets with
// an F as filler.
constexpr const char* kOriginator = "0D91551189674523F1";   // +5511987654321
// The digits are swapped as in the addresses, 24 being minute 42. The seventh octet is the time
// zone.
constexpr const char* kStamp = "21301151248000";            // 12/03/11,15:42:08+00

// The mask keeps the result at two digits, which with the NUL fill the buffer exactly.
std::string Hex2(int value) {
    char out[3];
    snprintf(out, sizeof out, "%02X", value & 0xFF);
    return out;
}

// The literal "00" is the protocol identifier. `udl` is written as given and not derived from
// userData: septets for 7-bit text, octets for the other codings, header included in both.
std::string Deliver(int first, int dcs, int udl, const std::string& userData,
                    const std::string& originator = kOriginator) {
    return std::string(kServiceCentre) + Hex2(first) + originator + "00" + Hex2(dcs) + kStamp +
           Hex2(udl) + userData;
}

// Septets packed behind a header of `header` hexadecimal characters.
std::string SevenBitWithHeader(const std::string& header, const std::string& text) {
    size_t octets = header.size() / 2;
    // Rounds the header up to whole septets: 6 octets are 48 bits and need 7 septets, 12 octets
    // are 96 bits and need 14. '@' is septet 0, so the fill bits between header and text stay
    // zero.
    std::string septets((8 * octets + 6) / 7, '@');
    septets += text;
    PDU::GSM0338Encoder encoder("iso8859-1", std::vector<char>(septets.begin(), septets.end() + 1));
    // The text was packed at its final bit position, so the zero octets in front can be replaced
    // by the header without shifting anything.
    return header + encoder.HexEncoded().substr(header.size());
}

SmsRecvInfo DecodeWith(const std::string& pdu, const std::string& coding = "iso8859-1",
                       bool hex8bit = true) {
    SmsRecvInfo info;
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function that returns
    // void.
    EXPECT_EQ(PduCodec(coding, hex8bit).Decode(pdu, info), 0);
    return info;
}

// The zone octet 0A reads as A then 0. The top bit of A is the minus sign and the rest is 2, which
// gives -20, counted in quarters of an hour.
TEST(PduDecode, DeliveryFillsTheRecord) {
    std::string pdu = std::string(kServiceCentre) + "04" + kOriginator + "0000" + "2130115124800A" +
                      "05C8329BFD06";
    SmsRecvInfo info = DecodeWith(pdu);
    EXPECT_EQ(info.type, 1);
    EXPECT_STREQ(info.from, "+5511987654321");
    EXPECT_STREQ(info.sc, "+55110000001");
    EXPECT_STREQ(info.date, "12/03/11,15:42:08-20");
    EXPECT_STREQ(info.text, "Hello");
    EXPECT_EQ(info.size, 5);
    EXPECT_EQ(info.coding, 7);
    EXPECT_FALSE(info.alert);
    EXPECT_FALSE(info.dataHeader);
    EXPECT_EQ(info.status, -1);
    EXPECT_EQ(info.serial, -1);
    // Zero parts marks a message that is not concatenated.
    EXPECT_EQ(info.concatParts, 0);
    EXPECT_STREQ(info.scDate, "");
}

struct AddressCase {
    std::string field;
    std::string text;
};

class OriginatorField : public ::testing::TestWithParam<AddressCase> {};
// gtest finds PrintTo through the namespace of its argument, so it has to stay beside the type.
// Without it a failing case would be shown as raw bytes.
void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.field;
}

// The one-septet text "A" shows that the decoder finds the user data again after an address of any
// of these lengths.
TEST_P(OriginatorField, DecodesNumbersAndNames) {
    SmsRecvInfo info = DecodeWith(Deliver(0x04, 0x00, 1, "41", GetParam().field));
    EXPECT_STREQ(info.from, GetParam().text.c_str());
    EXPECT_STREQ(info.text, "A");
}

// Type 91 puts a "+" in front and 81 does not; the half octets A and B stand for "*" and "#". Type
// D0 marks a packed name, whose length still counts half octets: 0D is 13 of them, 52 bits, hence
// 7 whole septets.
INSTANTIATE_TEST_SUITE_P(Addresses, OriginatorField,
                         ::testing::Values(AddressCase{"0D91551189674523F1", "+5511987654321"},
                                           AddressCase{"0D81551189674523F1", "5511987654321"},
                                           AddressCase{"04811A32", "*123"},
                                           AddressCase{"038121FB", "12#"},
                                           // "TIM": three septets in six semi-octets.
                                           AddressCase{"06D0D46413", "TIM"},
                                           // Eight septets fill seven octets exactly.
                                           AddressCase{"0ED0437658FE064D83", "Claro SA"},
                                           // Seven septets in seven octets: the fill bits are no
                                           // eighth character.
                                           AddressCase{"0DD0437658FE064D01", "Claro S"}));

struct CodingCase {
    int dcs;
    int coding;
    bool alert;
    std::string userData;
    // In septets for the 7-bit cases and in octets for the rest.
    int udl;
    std::string text;
};

class DataCoding : public ::testing::TestWithParam<CodingCase> {};
void PrintTo(const CodingCase& c, std::ostream* os) {
    *os << "dcs" << Hex2(c.dcs) << "_" << c.userData;
}

TEST_P(DataCoding, SelectsAlphabetAndClass) {
    const CodingCase& c = GetParam();
    SmsRecvInfo info = DecodeWith(Deliver(0x04, c.dcs, c.udl, c.userData), "utf-8");
    EXPECT_EQ(info.coding, c.coding);
    EXPECT_EQ(info.alert, c.alert);
    // Built from `size`, so a wrong size fails as well as a wrong text.
    EXPECT_EQ(std::string(info.text, info.size), c.text);
}

// 0x10, 0x18 and 0xF0 carry message class 0, which sets `alert`; 0x11 and 0xF5 carry class 1,
// which does not. For 0x48 decoding succeeds, but coding stays 0 and the text empty. In the last
// case 1B 5F 01 unpacks to septets 1B 3E 05: an escape pair for "]" and then e-acute, two
// characters in three UTF-8 bytes.
INSTANTIATE_TEST_SUITE_P(Schemes, DataCoding,
                         ::testing::Values(CodingCase{0x00, 7, false, "C8329BFD06", 5, "Hello"},
                                           CodingCase{0x10, 7, true, "C8329BFD06", 5, "Hello"},
                                           CodingCase{0x11, 7, false, "C8329BFD06", 5, "Hello"},
                                           CodingCase{0xF0, 7, true, "C8329BFD06", 5, "Hello"},
                                           CodingCase{0xF5, 8, false, "01FF", 2, "01FF"},
                                           CodingCase{0x04, 8, false, "01FF", 2, "01FF"},
                                           CodingCase{0x08, 16, false, "00480069", 4, "Hi"},
                                           CodingCase{0x18, 16, true, "D83DDE00", 4,
                                                      "\xF0\x9F\x98\x80"},
                                           CodingCase{0xE0, 16, false, "00E9", 2, "\xC3\xA9"},
                                           CodingCase{0xC8, 7, false, "C8329BFD06", 5, "Hello"},
                                           CodingCase{0x48, 0, false, "C8329BFD06", 5, ""},
                                           // Received 7-bit text arrives in the text coding.
                                           CodingCase{0x00, 7, false, "1B5F01", 3, "]\xC3\xA9"}));

// The middle octet is zero, so the text is compared by length; a C string comparison would stop
// after "A".
TEST(PduDecode, EightBitDataAsOctetsWhenNotHexEncoded) {
    SmsRecvInfo info = DecodeWith(Deliver(0x04, 0x04, 3, "410042"), "iso8859-1", false);
    EXPECT_EQ(info.size, 3);
    EXPECT_EQ(std::string(info.text, 3), std::string("A\0B", 3));
}

// First octet 0x44 is a delivery (0x04) with the header flag 0x40. The header reads: 05 octets
// follow, element 00 of 03 octets, reference 0A, 02 parts, part 01.
TEST(PduDecode, ConcatenatedSevenBitSkipsHeaderSeptets) {
    std::string ud = SevenBitWithHeader("0500030A0201", "Part one");
    SmsRecvInfo info = DecodeWith(Deliver(0x44, 0x00, 7 + 8, ud));
    EXPECT_TRUE(info.dataHeader);
    EXPECT_EQ(info.concatRef, 10);
    EXPECT_EQ(info.concatParts, 2);
    EXPECT_EQ(info.concatPartId, 1);
    EXPECT_STREQ(info.text, "Part one");
}

TEST(PduDecode, TwelveOctetHeaderStartsTextAtSeptet14) {
    // Port element first, concatenation element after it.
    std::string ud = SevenBitWithHeader(
        "0B050413880000"
        "0003AB0302",
        "Yo");
    SmsRecvInfo info = DecodeWith(Deliver(0x44, 0x00, 14 + 2, ud));
    EXPECT_STREQ(info.text, "Yo");
    EXPECT_EQ(info.concatRef, 0xAB);
    EXPECT_EQ(info.concatParts, 3);
    EXPECT_EQ(info.concatPartId, 2);
}

// Element 08 has four octets of data, two of them the reference. The text is UCS-2, so the length
// counts octets: 7 of header and 2 for "O".
TEST(PduDecode, SixteenBitConcatenationReference) {
    SmsRecvInfo info = DecodeWith(Deliver(0x44, 0x08, 7 + 2,
                                          "060804BEEF030300"
                                          "4F"));
    EXPECT_EQ(info.concatRef, 0xBEEF);
    EXPECT_EQ(info.concatParts, 3);
    EXPECT_EQ(info.concatPartId, 3);
    EXPECT_STREQ(info.text, "O");
}

// The PDU starts with 00, no service centre, and 2A is the message reference 42. The first stamp
// goes to scDate and the second to date, whereas a delivery puts its only stamp in date.
TEST(PduDecode, StatusReportFillsItsFields) {
    std::string pdu =
        std::string("00") + "06" + "2A" + kOriginator + "21301151248000" + "21301151340000" + "00";
    SmsRecvInfo info = DecodeWith(pdu);
    EXPECT_EQ(info.type, 2);
    EXPECT_EQ(info.reference, 42);
    EXPECT_STREQ(info.from, "+5511987654321");
    EXPECT_STREQ(info.scDate, "12/03/11,15:42:08+00");
    EXPECT_STREQ(info.date, "12/03/11,15:43:00+00");
    EXPECT_EQ(info.status, 0);
    EXPECT_STREQ(info.text, "");
    EXPECT_EQ(info.size, 0);
}

TEST(PduDecode, ASemiOctetOfATimeStampThatIsNoDigitReadsAsZero) {
    // TS 23.040 9.2.3.11: a receiver takes such a digit as 0.
    const struct {
        const char* stamp;
        const char* date;
    } cases[] = {
        {"623D7211512400", "26/03/27,11:15:42+00"},  // month D3
        {"62307211512FA0", "26/03/27,11:15:02+00"},  // seconds F2, zone A0
        {"EFFFFFFFFFFFFF", "00/00/00,00:00:00-70"},
        {"6230721151240A", "26/03/27,11:15:42-20"},
    };
    for (const auto& c : cases) {
        const std::string delivery = std::string(kServiceCentre) + "04" + kOriginator + "0000" +
                                     c.stamp + "05C8329BFD06";
        const SmsRecvInfo message = DecodeWith(delivery);
        EXPECT_STREQ(message.date, c.date) << c.stamp;
        EXPECT_STREQ(message.text, "Hello") << c.stamp;
        // A status report's two stamps alike.
        const std::string report =
            std::string("00") + "06" + "2A" + kOriginator + c.stamp + c.stamp + "00";
        const SmsRecvInfo status = DecodeWith(report);
        EXPECT_STREQ(status.scDate, c.date) << c.stamp;
        EXPECT_STREQ(status.date, c.date) << c.stamp;
    }
}

// `type` is 1 here just as for a delivery, so it cannot tell the two apart; the empty fields can.
TEST(PduDecode, OtherTypesLeaveTheFieldsEmpty) {
    // An SMS-SUBMIT read back from storage.
    SmsRecvInfo info = DecodeWith("0011000D81551189674523F10000AA05C8329BFD06");
    EXPECT_EQ(info.type, 1);
    EXPECT_STREQ(info.from, "");
    EXPECT_STREQ(info.text, "");
    EXPECT_EQ(info.coding, 0);
}

class MalformedPdu : public ::testing::TestWithParam<std::string> {};

TEST_P(MalformedPdu, DecodesWithoutFailing) {
    SmsRecvInfo info;
    // The return value is left open; what counts is that nothing is thrown and that the record
    // stays consistent.
    EXPECT_NO_THROW(PduCodec("iso8859-1", true).Decode(GetParam(), info));
    EXPECT_LT(strlen(info.text), sizeof info.text);
    EXPECT_EQ(info.size, int(strlen(info.text)));
}

// Among them are an empty string, half an octet, stamps and addresses cut short, a header length
// of FF beyond the data, and a service centre length of FF with nothing after it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MalformedPdu,
    ::testing::Values("", "0", "07915511000000F1040D91551189674523F10000213011512480",
                      "07915511000000F1040D91551189674523F100002130115124800AA0C8329BFD0",
                      "ZZ915511000000F1040D91551189674523F10000213011512480000541424344",
                      "00440D91551189674523F10000213011512480000AFF0500030A", "FF", "0006",
                      "00460D91551189674523F1"));

TEST(PduDecode, TruncatedUserDataStopsAtTheLastCompleteSeptet) {
    // The length claims 160 septets; five octets hold five.
    SmsRecvInfo info = DecodeWith(Deliver(0x04, 0x00, 0xA0, "C8329BFD06"));
    EXPECT_STREQ(info.text, "Hello");
}

TEST(PduDecode, InvalidHexDigitsCountAsZero) {
    // "X8" reads as 08 instead of C8: bit 7 of the first octet is cleared,
    // which changes the first two septets only.
    SmsRecvInfo info = DecodeWith(Deliver(0x04, 0x00, 5, "X8329BFD06"));
    // The first septet falls from 0x48 to 0x08, which is F2 in Latin-1, and the second from 0x65
    // to 0x64, "d". The literal is split because "d" would otherwise be read as part of the hex
    // escape.
    EXPECT_STREQ(info.text,
                 "\xF2"
                 "dllo");
}

TEST(PduDecode, BrokenUcs2TextThrowsTheConversionError) {
    // A lone high surrogate cannot become text.
    SmsRecvInfo info;
    // Unlike bad digits or lengths, text that cannot be converted does leave Decode as an
    // exception.
    EXPECT_THROW(PduCodec("utf-8", true).Decode(Deliver(0x04, 0x08, 2, "D83D"), info),
                 std::exception);
}

}  // namespace
