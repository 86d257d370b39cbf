// isdn2cap: trace lines to LINUX_LAPD records byte for byte, the program's
// command line, output and failures, and a protocol analyser reading what
// it wrote with its defaults.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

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
    EXPECT_EQ(program.Wait(), 0) << program.Err();
    if (err)
        *err = program.Err();
    return extra.empty() ? KTestEnvironment::ReadFile(input + ".cap") : program.Out();
}

// The LINUX_LAPD header of a record: sent or received, and whether this
// side is the network.
Bytes LapdHeader(bool sent, bool network) {
    return Hex(std::string(sent ? "0004" : "0000") + "20fd 0001" + (network ? "01" : "00") +
               "00000000000000 0030");
}

Bytes Concat(Bytes first, const Bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

}  // namespace

TEST_F(UtcTime, AReceivedSabmeBecomesARecordOfItsFrame) {
    const PacketInfo info(kSabme);
    EXPECT_EQ(info.seconds, 1395331719u);
    EXPECT_EQ(info.microseconds, 200000u);
    EXPECT_EQ(info.direction, 1);
    EXPECT_EQ(info.label, Bytes({'D', '1', '0', '8', ' ', 'L', '0'}));
    EXPECT_EQ(info.frame, Hex("02017f"));
    EXPECT_EQ(ISDNLogPCapConverter::Frame(info, false), Concat(LapdHeader(false, false), Hex("02017f")));
}

TEST_F(UtcTime, ASentIFrameCarriesItsQ931Message) {
    const PacketInfo info(kRestart);
    EXPECT_EQ(info.direction, 0);
    EXPECT_EQ(info.microseconds, 15000u);
    const Bytes frame = Hex("00010000 0802000046 1803A9838179 0180");
    EXPECT_EQ(info.frame, frame);
    EXPECT_EQ(ISDNLogPCapConverter::Frame(info, true), Concat(LapdHeader(true, true), frame));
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
        EXPECT_EQ(with.label, without.label) << labelled[i];
        EXPECT_EQ(with.direction, without.direction) << labelled[i];
        EXPECT_EQ(with.frame, without.frame) << labelled[i];
        EXPECT_EQ(with.seconds, without.seconds);
        EXPECT_EQ(with.microseconds, without.microseconds);
    }
}

TEST_F(UtcTime, ShortAndOddLinesAreStillRead) {
    struct Case {
        const char* line;
        const char* frame;
    };
    const Case cases[] = {
        // No frame bytes.
        {"T|20/03/2014 16:08:39.200|D1 L1| <- LAPD MSG RR [R]", ""},
        // A single character left at the end is dropped.
        {"T|20/03/2014 16:08:39.200|L| -> LAPD MSG UI [C] 02 01 03 08 AB 0", "02010308ab"},
        // A short frame is not padded.
        {"T|20/03/2014 16:08:39.200|D108 L0| <- LAPD MSG X [C] 02\r\n", "02"},
        // A pair that is not hexadecimal reads its leading digits.
        {"T|20/03/2014 16:08:39.200|D108 L0| <- LAPD MSG X [C] 02 01 7F 03 2z zz", "02017f030200"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PacketInfo(c.line).frame, Hex(c.frame)) << c.line;
}

// The side of the link, from the C/R bit of a command or a response (Q.921
// 3.3.2), whichever way it went; a supervisory frame does not tell.
TEST(Isdn2capSide, CommandsAndResponsesTellWhichSideWroteTheTrace) {
    struct Case {
        const char* frame;
        int direction;
        std::optional<bool> network;
    };
    const Case cases[] = {
        {"02017f", 1, false},          // SABME C/R 1 received: the network's command
        {"02017f", 0, true},           // SABME C/R 1 sent: ours
        {"00017f", 0, false},          // SABME C/R 0 sent: the user's
        {"020173", 0, false},          // UA C/R 1 sent: the user's response
        {"000173", 1, false},          // UA C/R 0 received: the network's response
        {"00010000080200", 0, false},  // I C/R 0 sent
        {"02010000080200", 1, false},  // I C/R 1 received
        {"02010000080200", 0, true},   // I C/R 1 sent
        {"02010101", 0, std::nullopt},  // RR
        {"0201", 0, std::nullopt},      // too short
    };
    for (const Case& c : cases) {
        PacketInfo info("");
        info.frame = Hex(c.frame);
        info.direction = c.direction;
        EXPECT_EQ(isdn2cap::NetworkSideOf(info), c.network) << c.frame << " " << c.direction;
    }
}

TEST(Isdn2capProgram, WritesTheGlobalHeaderAndOneRecordPerLapdMessage) {
    const std::string cap = Convert(std::string(kSabme) + "\nT|20/03/2014 16:08:39.300|D108 L0| LAPD STT x\n");
    ASSERT_EQ(cap.size(), 24u + 16 + 19);
    const Bytes bytes(cap.begin(), cap.end());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 24), Hex("d4c3b2a1 0200 0400 00000000 00000000 0000ffff b1000000"));
    // 1395331719 s, 200000 us, 19 bytes twice
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 40), Hex("87122b53 400d0300 13000000 13000000"));
    // A last line without a line end converts like the others; the side
    // the SABME showed (the user's) holds for the link's later frames.
    const std::string two = Convert(std::string(kRestart) + kSabme);
    ASSERT_EQ(two.size(), 24u + 16 + 33 + 16 + 19);
    EXPECT_EQ(Bytes(two.begin() + 40, two.begin() + 56), LapdHeader(true, false));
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
    EXPECT_EQ(toFile.size(), 24u + 5 * (16 + 33));
    EXPECT_EQ(Convert(trace, {"-"}), toFile);
}

// Every failure ends with 1 and a line that says what failed; a run that
// failed leaves no capture behind.
TEST(Isdn2capProgram, BadCommandLinesAndInputsEndWithOne) {
    KChildProcess none({PELMO_ISDN2CAP});
    EXPECT_EQ(none.Wait(), 1);
    EXPECT_EQ(none.Out(), "Usage: isdn2cap INPUT_FILE [OUTPUT_FILE]\n");

    const std::string root = KTestEnvironment::Get().Root();
    const std::string input = root + "/in.log";
    KTestEnvironment::WriteFile(input, kSabme);
    const std::string empty = root + "/empty.log";
    KTestEnvironment::WriteFile(empty, "T|x|D1 L0| LAPD LOG nothing\nI|y|D1 L0| LAPD STT idle\n");
    struct Case {
        std::vector<std::string> words;
        std::string says;
        std::string leftOver;  // a capture that must not be left
    };
    const Case cases[] = {
        {{root + "/absent.log"}, "Error obtaining input file information: ", ""},
        {{input, root + "/no/such/out.cap"}, "Error: Unable to open file: ", ""},
        {{root, root + "/out.cap"}, "Error: Error reading input file: " + root + ". Is a directory",
         root + "/out.cap"},
        {{empty}, "Error: No \"LAPD MSG\" line in " + empty + ": nothing to capture", empty + ".cap"},
    };
    for (Case c : cases) {
        c.words.insert(c.words.begin(), PELMO_ISDN2CAP);
        KChildProcess program(c.words);
        EXPECT_EQ(program.Wait(), 1) << c.says;
        EXPECT_THAT(program.Err(), HasSubstr(c.says));
        if (!c.leftOver.empty()) {
            EXPECT_NE(access(c.leftOver.c_str(), F_OK), 0) << c.leftOver;
        }
    }

    KChildProcess version({PELMO_ISDN2CAP, "--version"});
    EXPECT_EQ(version.Wait(), 0);
    EXPECT_THAT(version.Out(), HasSubstr("isdn2cap - PELMO ISDN 2 PCAP converter - 1.0.3 ("));
}

// tshark with its defaults reads each record as the LAPD frame it was, in
// its direction, with the Q.931 message it carries.
TEST(Isdn2capProgram, TsharkDecodesTheFramesAndTheirQ931WithItsDefaults) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    Convert(std::string(kSabme) + "\n" + kRestart);
    const std::string cap = KTestEnvironment::Get().Root() + "/trace.log.cap";
    const std::string text = KTestEnvironment::Get().Root() + "/tshark.txt";
    ASSERT_EQ(std::system(("tshark -r '" + cap + "' -V > '" + text + "' 2>/dev/null").c_str()), 0);
    const std::string decoded = KTestEnvironment::ReadFile(text);
    EXPECT_THAT(decoded, HasSubstr("Point-to-Point Direction: Received (1)"));
    EXPECT_THAT(decoded, HasSubstr("Point-to-Point Direction: Sent (0)"));
    EXPECT_THAT(decoded, HasSubstr("Set Asynchronous Balanced Mode Extended"));
    EXPECT_THAT(decoded, HasSubstr("Message type: RESTART (0x46)"));
    EXPECT_THAT(decoded, ::testing::Not(HasSubstr("Malformed")));
}
