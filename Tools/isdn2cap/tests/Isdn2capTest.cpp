// isdn2cap: trace lines to IUA frames byte for byte, the program's command
// line and output, and a protocol analyser reading what it wrote.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "Tools/isdn2cap/ISDNLogPCapConverter.h"
#include "tests/support/KChildProcess.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using isdn2cap::Bytes;
using isdn2cap::ISDNLogPCapConverter;
using isdn2cap::PacketInfo;
using rozozi::test::KChildProcess;
using rozozi::test::KTestEnvironment;
using ::testing::HasSubstr;

const char* kSabme = "T|20/03/2014 16:08:39.200|D108 L0| <- LAPD MSG SABME [C (P=1)] 02 01 7F";
const char* kRestart =
    "T|20/03/2014 16:08:40.015|D108 L0| -> LAPD MSG I [C N(S)=0 N(R)=0 P=0] "
    "00 01 00 00 08 02 00 00 46 18 03 A9 83 81 79 01 80\n";

Bytes Hex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

class UtcTime : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

std::string Convert(const std::string& trace, std::vector<std::string> extra = {}, std::string* err = nullptr) {
    const std::string input = KTestEnvironment::Get().Root() + "/trace.log";
    KTestEnvironment::WriteFile(input, trace);
    std::vector<std::string> words = {PELMO_ISDN2CAP, input};
    words.insert(words.end(), extra.begin(), extra.end());
    KChildProcess::Options options;
    options.environment = {{"TZ", "UTC"}};
    KChildProcess program(words, options);
    EXPECT_EQ(program.Wait(), 0);
    if (err)
        *err = program.Err();
    return extra.empty() ? KTestEnvironment::ReadFile(input + ".cap") : program.Out();
}

}  // namespace

TEST_F(UtcTime, AReceivedSabmeBecomesADataIndicationFrame) {
    const PacketInfo info(kSabme);
    EXPECT_EQ(info.seconds, 1395331719u);
    EXPECT_EQ(info.microseconds, 200000u);
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(ISDNLogPCapConverter::Frame(info),
              Hex("000000000000 000000000000 0800"
                  "45 00 0058 0000 0000 40 84 0000 00000000 c0a80101"
                  "0000 0000 00000000 00000000"
                  "00 03 0038 00000000 0006 0000 00000001"
                  "01 00 05 02 00000028"
                  "0003 000c 44313038204c3000"
                  "0005 0008 02017f00"
                  "0004 000c 44313038204c3000"));
}

TEST_F(UtcTime, ASentIFrameCarriesItsQ931MessageAndPadding) {
    const PacketInfo info(kRestart);
    EXPECT_EQ(info.direction, 0);
    EXPECT_EQ(info.address, Hex("00010000"));
    EXPECT_EQ(info.data, Hex("0802000046 1803A9838179 0180"));
    EXPECT_EQ(info.microseconds, 15000u);
    const Bytes frame = ISDNLogPCapConverter::Frame(info);
    ASSERT_EQ(frame.size(), 14u + 108u);
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 18), Hex("006c"));
    EXPECT_EQ(Bytes(frame.begin() + 26, frame.begin() + 34), Hex("c0a80101 00000000"));
    EXPECT_EQ(frame[14 + 20 + 12 + 16 + 3], 1);  // Data Request
    EXPECT_EQ(Bytes(frame.begin() + 66, frame.begin() + 70), Hex("00000039"));  // 57
    // Protocol Data: tag 14, length 17, the 13 bytes, then 3 padding bytes.
    EXPECT_EQ(Bytes(frame.end() - 20, frame.end()), Hex("000e0011 080200004618 03a9838179 0180 000000"));
}

// The stack's logger puts its module label in a column of its own; the line
// reads as the same frame as one without it.
TEST_F(UtcTime, TheModuleLabelColumnIsPassedOver) {
    const std::string labelled[] = {
        "T|20/03/2014 16:08:39.200|LAPD    |D108 L0| <- LAPD MSG SABME [C (P=1)] 02 01 7F",
        "T|20/03/2014 16:08:40.015|LAPD    |D108 L0| -> LAPD MSG I [C (P=0), N(S)=  0, N(R)=  0] "
        "00 01 00 00 08 02 00 00 46 18 03 A9 83 81 79 01 80\n",
    };
    const std::string plain[] = {kSabme,
                                 "T|20/03/2014 16:08:40.015|D108 L0| -> LAPD MSG I [C (P=0), "
                                 "N(S)=  0, N(R)=  0] 00 01 00 00 08 02 00 00 46 18 03 A9 83 81 "
                                 "79 01 80\n"};
    for (size_t i = 0; i < 2; ++i) {
        const PacketInfo with(labelled[i]);
        const PacketInfo without(plain[i]);
        EXPECT_EQ(with.label, Hex("44313038204c3000")) << labelled[i];  // "D108 L0"
        EXPECT_EQ(with.direction, without.direction) << labelled[i];
        EXPECT_EQ(ISDNLogPCapConverter::Frame(with), ISDNLogPCapConverter::Frame(without))
            << labelled[i];
        EXPECT_EQ(with.seconds, without.seconds);
        EXPECT_EQ(with.microseconds, without.microseconds);
    }
}

TEST_F(UtcTime, ShortAndOddLinesAreStillWritten) {
    struct Case {
        const char* line;
        size_t address, data, label;
    };
    const Case cases[] = {
        // No frame bytes: an empty address part and no Protocol Data.
        {"T|20/03/2014 16:08:39.200|D1 L1| <- LAPD MSG RR [R]", 0, 0, 8},
        // A single character left at the end is dropped.
        {"T|20/03/2014 16:08:39.200|L| -> LAPD MSG UI [C] 02 01 03 08 AB 0", 4, 1, 4},
        // Fewer than four bytes are padded.
        {"T|20/03/2014 16:08:39.200|D108 L0| <- LAPD MSG X [C] 02\r\n", 4, 0, 8},
        // A pair that is not hexadecimal reads its leading digits.
        {"T|20/03/2014 16:08:39.200|D108 L0| <- LAPD MSG X [C] 02 01 7F 03 2z zz", 4, 2, 8},
    };
    for (const Case& c : cases) {
        const PacketInfo info(c.line);
        EXPECT_EQ(info.address.size(), c.address) << c.line;
        EXPECT_EQ(info.data.size(), c.data) << c.line;
        EXPECT_EQ(info.label.size(), c.label) << c.line;
    }
    EXPECT_EQ(PacketInfo(cases[3].line).data, Hex("0200"));
}

TEST(Isdn2capProgram, WritesTheGlobalHeaderAndOneRecordPerLapdMessage) {
    const std::string cap = Convert(std::string(kSabme) + "\nT|20/03/2014 16:08:39.300|D108 L0| LAPD STT x\n");
    ASSERT_EQ(cap.size(), 142u);
    const Bytes bytes(cap.begin(), cap.end());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24), Hex("d4c3b2a1 0200 0400 00000000 00000000 0000ffff 01000000"));
    // 1395331719 s, 200000 us, 102 bytes twice
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 40), Hex("87122b53 400d0300 66000000 66000000"));

    EXPECT_EQ(Convert("T|x|D1 L0| LAPD LOG nothing\n").size(), 24u);
    // A last line without a line end converts like the others.
    EXPECT_EQ(Convert(std::string(kRestart) + kSabme).size(), 24u + 16 + 122 + 16 + 102);
}

TEST(Isdn2capProgram, ProgressGoesToStandardErrorAndTheCaptureToStandardOutput) {
    std::string trace;
    for (int i = 0; i < 250; ++i)
        trace += i % 50 ? "I|20/03/2014 16:08:39.200|D108 L0| LAPD STT idle\n" : std::string(kRestart);
    std::string err;
    const std::string toFile = Convert(trace, {}, &err);
    size_t progress = 0;
    for (size_t at = err.find("lines processed)"); at != std::string::npos; at = err.find("lines processed)", at + 1))
        ++progress;
    EXPECT_EQ(progress, 2u) << err;
    EXPECT_THAT(err, HasSubstr("(200 lines processed)"));
    EXPECT_EQ(toFile.size(), 24u + 5 * (16 + 122));
    EXPECT_EQ(Convert(trace, {"-"}), toFile);
}

TEST(Isdn2capProgram, BadCommandLinesAndInputsEndWithOne) {
    KChildProcess none({PELMO_ISDN2CAP});
    EXPECT_EQ(none.Wait(), 1);
    EXPECT_EQ(none.Out(), "Usage: isdn2cap INPUT_FILE [OUTPUT_FILE]\n");

    KChildProcess missing({PELMO_ISDN2CAP, KTestEnvironment::Get().Root() + "/absent.log"});
    EXPECT_EQ(missing.Wait(), 1);
    EXPECT_THAT(missing.Err(), HasSubstr("Error obtaining input file information: "));

    const std::string input = KTestEnvironment::Get().Root() + "/in.log";
    KTestEnvironment::WriteFile(input, kSabme);
    KChildProcess unwritable({PELMO_ISDN2CAP, input, KTestEnvironment::Get().Root() + "/no/such/out.cap"});
    EXPECT_EQ(unwritable.Wait(), 1);
    EXPECT_THAT(unwritable.Err(), HasSubstr("Error: Unable to open file: "));

    KChildProcess version({PELMO_ISDN2CAP, "--version"});
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_THAT(version.Out(), HasSubstr("isdn2cap - PELMO ISDN 2 PCAP converter - 1.0.3 ("));
}

TEST(Isdn2capProgram, TsharkDecodesTheIuaMessagesAndTheirQ931) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    Convert(std::string(kSabme) + "\n" + kRestart);
    const std::string cap = KTestEnvironment::Get().Root() + "/trace.log.cap";
    const std::string text = KTestEnvironment::Get().Root() + "/tshark.txt";
    ASSERT_EQ(std::system(("tshark -o iua.use_gsm_sapi_values:FALSE -r '" + cap + "' -V > '" + text +
                           "' 2>/dev/null").c_str()),
              0);
    const std::string decoded = KTestEnvironment::ReadFile(text);
    EXPECT_THAT(decoded, HasSubstr("Message Type: 2 (Data indication)"));
    EXPECT_THAT(decoded, HasSubstr("Text interface identifier: D108 L0"));
    EXPECT_THAT(decoded, HasSubstr("Message type: RESTART (0x46)"));
    EXPECT_THAT(decoded, ::testing::Not(HasSubstr("Malformed")));
}
