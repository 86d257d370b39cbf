// Our encoded messages read by Wireshark's ISUP dissector, an implementation
// of its own: every type, behind its MTP3 label in a pcap of link type 141
// (MTP3), must come back with its type, CIC and numbers and without a
// malformed-packet mark.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ISUPTestSupport.h"
#include "ROzozi/KExec.h"
#include "ROzozi/tests/KTempDir.h"
#include "ss7/isup/STD/ISUPMessageTable.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/ISUPMessageDissector.h"
#include "ss7/mtp3/MTP3Msg.h"

using namespace isuptest;

namespace {

// tshark's standard error (its warning about running as root) is not read.
std::string Tshark(const std::vector<rozozi::kstring>& arguments, int* status) {
    std::vector<rozozi::kstring> command = {"tshark"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return rozozi::Exec(command, status);
}

void Put32(std::ofstream& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.put(static_cast<char>(value >> (8 * i)));
}

void Put16(std::ofstream& out, uint16_t value) {
    out.put(static_cast<char>(value & 0xFF));
    out.put(static_cast<char>(value >> 8));
}

// A little-endian pcap file of MTP3 payloads.
void WritePcap(const std::string& path, const std::vector<Bytes>& payloads) {
    std::ofstream out(path, std::ios::binary);
    Put32(out, 0xA1B2C3D4);
    Put16(out, 2);
    Put16(out, 4);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 65535);
    Put32(out, 141);
    uint32_t second = 1;
    for (const Bytes& payload : payloads) {
        Put32(out, second++);
        Put32(out, 0);
        Put32(out, static_cast<uint32_t>(payload.size()));
        Put32(out, static_cast<uint32_t>(payload.size()));
        out.write(reinterpret_cast<const char*>(payload.data()),
                  static_cast<std::streamsize>(payload.size()));
    }
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(TsharkCrossCheck, EveryEncodedMessageDecodesInWireshark) {
    int status = 0;
    Tshark({"--version"}, &status);
    if (status != 0)
        GTEST_SKIP() << "tshark is not installed";

    const std::vector<uint32_t> types = {1,  2,  5,  6,  7,  8,  9,  12, 13, 14, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                         31, 32, 33, 41, 42, 43, 44, 45, 47, 56};
    FakeDirectory directory(0x0100, 0x0200);
    std::vector<Bytes> payloads;
    std::vector<std::string> expected;
    for (size_t i = 0; i < types.size(); ++i) {
        uint16_t cic = static_cast<uint16_t>(0x100 + i);
        ISUPMessage message(static_cast<SS7Message>(types[i]),
                            directory.Add(static_cast<uint32_t>(i), cic));
        FillAllParameters(message);
        TxProtocolMsg tx;
        message.Encode(tx);
        payloads.push_back(ToBytes(tx.Payload()));
        std::string called = message.Get<ISUPCalledPartyNumber>()
                                 ? message.Get<ISUPCalledPartyNumber>()->digits
                                 : "";
        std::string calling = message.Get<ISUPCallingPartyNumber>()
                                  ? message.Get<ISUPCallingPartyNumber>()->digits
                                  : "";
        expected.push_back(std::to_string(types[i]) + "|" + std::to_string(cic) + "|" + called +
                           "|" + calling);
    }
    KTempDir dir;
    std::string pcap = dir / "isup.pcap";
    WritePcap(pcap, payloads);

    std::string fields =
        Tshark({"-n", "-r", pcap, "-T", "fields", "-E", "separator=|", "-e", "isup.message_type",
                "-e", "isup.cic", "-e", "isup.called", "-e", "isup.calling"},
               &status);
    ASSERT_EQ(status, 0) << fields;
    EXPECT_EQ(Lines(fields), expected);

    std::string summary = Tshark({"-n", "-V", "-r", pcap}, &status);
    ASSERT_EQ(status, 0) << summary;
    for (const std::string& line : Lines(summary))
        EXPECT_EQ(line.find("Malformed"), std::string::npos) << line;
    for (const std::string& line : Lines(summary))
        EXPECT_EQ(line.find("Expert Info (Error"), std::string::npos) << line;
}

TEST(TsharkCrossCheck, TheUserServiceInformationReadsAsTheBearerWeMeant) {
    int status = 0;
    Tshark({"--version"}, &status);
    if (status != 0)
        GTEST_SKIP() << "tshark is not installed";
    struct Case {
        uint8_t capability, rate, layer1;
        const char* fields;  // capability|rate|layer-1 protocol, as tshark prints them
    } cases[] = {
        {0x00, 0x10, 3, "0x00|0x10|0x03"},  // speech, 64 kbit/s, G.711 A-law
        {0x10, 0x10, 2, "0x10|0x10|0x02"},  // 3.1 kHz audio, G.711 mu-law
        {0x08, 0x10, 0, "0x08|0x10|"},      // unrestricted digital
    };
    FakeDirectory directory(0x0100, 0x0200);
    std::vector<Bytes> payloads;
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(cases); ++i) {
        ISUPMessage iam(SS7Message::IAM,
                        directory.Add(static_cast<uint32_t>(i), static_cast<uint16_t>(0x10 + i)));
        FillAllParameters(iam);
        auto* usi = iam.Get<ISUPUserServiceInf>();
        ASSERT_NE(usi, nullptr);
        usi->transferCapability = cases[i].capability;
        usi->transferRate = cases[i].rate;
        usi->layer1Protocol = cases[i].layer1;
        TxProtocolMsg tx;
        iam.Encode(tx);
        payloads.push_back(ToBytes(tx.Payload()));
        expected.push_back(cases[i].fields);
    }
    KTempDir dir;
    std::string pcap = dir / "usi.pcap";
    WritePcap(pcap, payloads);
    std::string fields = Tshark({"-n", "-r", pcap, "-T", "fields", "-E", "separator=|", "-e",
                                 "q931.information_transfer_capability", "-e",
                                 "q931.information_transfer_rate", "-e", "q931.uil1"},
                                &status);
    ASSERT_EQ(status, 0) << fields;
    EXPECT_EQ(Lines(fields), expected);
}

// What our dissector text shows after "\n\t<parameter>:" in parentheses;
// empty when the parameter or its parentheses are not shown.
std::string Shown(const std::string& text, const std::string& parameter) {
    const size_t at = text.find("\n\t" + parameter + ":");
    if (at == std::string::npos)
        return "";
    const size_t end = text.find('\n', at + 2);
    const std::string line = text.substr(at, end == std::string::npos ? end : end - at);
    const size_t open = line.find(" (");
    return open == std::string::npos ? "" : line.substr(open + 2, line.size() - open - 3);
}

TEST(TsharkCrossCheck, TheDissectorReadsWhatWiresharkReads) {
    int status = 0;
    Tshark({"--version"}, &status);
    if (status != 0)
        GTEST_SKIP() << "tshark is not installed";
    const std::vector<uint32_t> types = {1,  2,  5,  6,  7,  8,  9,  12, 13, 14, 16,
                                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                                         31, 32, 33, 41, 42, 43, 44, 45, 47, 56};
    FakeDirectory directory(0x0100, 0x0200);
    std::vector<Bytes> payloads;
    std::vector<std::string> ours;
    for (size_t i = 0; i < types.size(); ++i) {
        const uint16_t cic = static_cast<uint16_t>(0x100 + i);
        ISUPMessage message(static_cast<SS7Message>(types[i]),
                            directory.Add(static_cast<uint32_t>(i), cic));
        FillAllParameters(message);
        if (auto* cause = message.Get<ISUPCauseInd>())
            cause->causeValue = static_cast<uint8_t>(16 + i);
        TxProtocolMsg tx;
        message.Encode(tx);
        payloads.push_back(ToBytes(tx.Payload()));
        const auto msg = MTP3Msg::FromRawData(payloads.back().data(),
                                              static_cast<unsigned>(payloads.back().size()));
        const std::string text = DissectMessage(*msg, kDissectOutgoing);
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("ERROR"), std::string::npos);
        EXPECT_EQ(text.find("Parameter length error"), std::string::npos);
        const std::string name = ValueToString(types[i], isup_message_strings, "?");
        EXPECT_NE(text.find(rozozi::fstring("cic=%04X -> %s", cic, name.c_str())),
                  std::string::npos);
        std::string cause = Shown(text, "Cause indicators");
        cause = cause.substr(0, cause.find('-'));
        ours.push_back(std::to_string(types[i]) + "|" + std::to_string(cic) + "|" +
                       Shown(text, "Called party number") + "|" +
                       Shown(text, "Calling party number") + "|" + cause);
    }
    // The IAM shows both numbers, the REL (the eighth) its cause 16 + 7.
    EXPECT_EQ(ours[0].find("1|256||"), std::string::npos) << ours[0];
    EXPECT_EQ(ours[7].substr(ours[7].rfind('|') + 1), "23") << ours[7];
    KTempDir dir;
    const std::string pcap = dir / "dissector.pcap";
    WritePcap(pcap, payloads);
    const std::string fields = Tshark(
        {"-n", "-r", pcap, "-T", "fields", "-E", "separator=|", "-e", "isup.message_type", "-e",
         "isup.cic", "-e", "isup.called", "-e", "isup.calling", "-e", "isup.cause_indicator"},
        &status);
    ASSERT_EQ(status, 0) << fields;
    EXPECT_EQ(Lines(fields), ours);
}

}  // namespace
