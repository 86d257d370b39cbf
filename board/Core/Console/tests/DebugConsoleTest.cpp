// The debug console: its keys, the word tree, the argument parsing, the
// messages, and which engine operation each command reaches with which
// values (the engines recorded instead of driven).
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "board/Core/DebugConsole.h"

namespace {

class KRecordingEngines : public ConsoleEngines {
public:
    uint32_t LinkCount() override { return links; }
    uint32_t ModemCount() override { return modems; }
    void Trace(const std::string& text) override { traces.push_back(text); }
    void Reboot() override { Record("Reboot"); }
    uint8_t ReadRegister(uint32_t link, uint32_t reg) override {
        Record("ReadRegister", link, reg);
        return 0xA5;
    }
    void WriteRegister(uint32_t link, uint32_t reg, uint8_t value) override {
        Record("WriteRegister", link, reg, value);
    }
    void StartLink(uint32_t link) override { Record("StartLink", link); }
    void StopLink(uint32_t link) override { Record("StopLink", link); }
    void ConfigureLink(uint32_t link, const KRiviz::KLinkConfig& config) override {
        Record("ConfigureLink", link, config.cas, config.commonChannel);
        configs.push_back(config);
    }
    void ClearLinkErrors(uint32_t link) override { Record("ClearLinkErrors", link); }
    void SetLineImpedance(uint32_t link, uint32_t index) override {
        Record("SetLineImpedance", link, index);
    }
    void SendHdlc(uint32_t link, const uint8_t* frame, uint32_t length) override {
        Record("SendHdlc", link);
        hdlc.assign(frame, frame + length);
    }
    void CASSetLineState(uint32_t link, uint32_t channel, uint32_t bits) override {
        Record("CASSetLineState", link, channel);
        casBits.push_back(bits);
    }
    void ModemControl(uint32_t modem, uint32_t operation) override {
        Record("ModemControl", modem, operation);
    }
    void ModemSendAT(uint32_t modem, const std::string& text) override {
        Record("ModemSendAT", modem);
        atTexts.push_back(text);
    }
    bool SendFpga(const std::vector<uint8_t>& bytes) override {
        fpga = bytes;
        Record("SendFpga", uint32_t(bytes.size()));
        return true;
    }
    void GenerateTone(uint16_t channel, uint16_t frequency, uint16_t level) override {
        Record("GenerateTone", channel, frequency, level);
    }
    void SendDtmf(uint16_t channel, char digit) override {
        Record("SendDtmf", channel, uint32_t(digit));
    }
    void Detection(Detector detector, uint16_t channel, bool enable) override {
        Record("Detection", uint32_t(detector), channel, enable);
    }
    bool QueueDspWords(const std::vector<uint16_t>& words) override {
        dspWords = words;
        Record("QueueDspWords", uint32_t(words.size()));
        return true;
    }
    void FXSRingControl(uint32_t line, uint32_t on) override { Record("FXSRing", line, on); }
    void FXOHookControl(uint32_t line, uint32_t hook) override { Record("FXOHook", line, hook); }
    void ReinitializeEchoCancellers() override { Record("VecInit"); }

    template <typename... Values>
    void Record(const std::string& name, Values... values) {
        std::string line = name;
        ((line += " " + std::to_string(uint32_t(values))), ...);
        calls.push_back(line);
    }

    uint32_t links = 4;
    uint32_t modems = 2;
    std::vector<std::string> calls;
    std::vector<std::string> traces;
    std::vector<KRiviz::KLinkConfig> configs;
    std::vector<uint8_t> hdlc;
    std::vector<uint32_t> casBits;
    std::vector<std::string> atTexts;
    std::vector<uint8_t> fpga;
    std::vector<uint16_t> dspWords;
};

class DebugConsoleTest : public ::testing::Test {
protected:
    DebugConsoleTest() {
        ConsoleEngines::Install(&engines);
        Commands& commands = Commands::instance();
        commands.running = true;
        commands.selectedTrunk = 0;
        commands.selectedModem = 0;
        commands.fxsRing = true;
        commands.fxoHook = false;
        commands.casOffset = 0;
        oldIn = std::cin.rdbuf();
        oldOut = std::cout.rdbuf(out.rdbuf());
        oldErr = std::cerr.rdbuf(err.rdbuf());
    }
    ~DebugConsoleTest() override {
        std::cin.rdbuf(oldIn);
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
        ConsoleEngines::Install(nullptr);
    }

    // Runs the console on the text as its standard input.
    void Console(const std::string& text) {
        std::istringstream in(text);
        std::cin.rdbuf(in.rdbuf());
        RunConsole();
        std::cin.rdbuf(oldIn);
    }
    void ClearOutput() {
        out.str("");
        err.str("");
    }

    KRecordingEngines engines;
    std::ostringstream out;
    std::ostringstream err;
    std::streambuf* oldIn = nullptr;
    std::streambuf* oldOut = nullptr;
    std::streambuf* oldErr = nullptr;
};

const std::string Help =
    ",--- input keys -- - -  -   -    -\n"
    "| ? = help\n"
    "| trunk {read,write} = raw access for framer\n"
    "| trunk config {cas,ccs} = send link config\n"
    "| trunk {start,stop} = send start/stop link\n"
    "| trunk imp {0,1,2,3} = Set framer impedance, 0=HIGH, 1=75_OHMS, 2=100_OHMS, 3=120_OHMS\n"
    "| trunkid 'n' = select trunk\n"
    "| trunk clear = clear link counters\n"
    "| modem {poweron, poweroff} = enable/disable modem\n"
    "| modemid 'n' = select modem\n"
    "| ^a = AT string to modem\n"
    "| test hdlc (S) = send random hdlc packet\n"
    "|   '- cas (L) = random 15 cas timeslot state\n"
    "| q = quit\n"
    "`----------------- - -  -   -    -\n";

TEST_F(DebugConsoleTest, EmptyLineAndQuestionMarkPrintTheHelpAndDirectHelpPrintsNothing) {
    Console("\n?anything\n");
    EXPECT_EQ(out.str(), Help + Help);
    EXPECT_EQ(err.str(), "");
    ClearOutput();
    RunDirectCommand("help");
    EXPECT_EQ(out.str(), "");
    // The word itself does print it at the console.
    Console("help\n");
    EXPECT_EQ(out.str(), Help);
}

TEST_F(DebugConsoleTest, CommentsDoNothingAndAnyLineStartingWithQEndsTheConsole) {
    for (const char* quit : {"q", "quit", "Q and more"}) {
        SCOPED_TRACE(quit);
        Commands::instance().running = true;
        engines.calls.clear();
        ClearOutput();
        Console(std::string("; trunk start\n") + quit + "\ntrunk start\n");
        EXPECT_TRUE(engines.calls.empty()) << engines.calls.front();
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), "");
        EXPECT_FALSE(Commands::instance().running);
    }
}

TEST_F(DebugConsoleTest, LinesThatReachNoHandlerAreRefused) {
    struct Case {
        const char* line;
        bool fromConsole;
    };
    for (const Case& c : {Case{"trunk", true}, Case{"dsp dtmf 1 2", true}, Case{"nosuch", true},
                          Case{"Trunk start", true}, Case{"trunk", false}}) {
        SCOPED_TRACE(c.line);
        ClearOutput();
        const std::string line = c.line;
        if (c.fromConsole)
            Console(line + "\n");
        else
            RunDirectCommand(line);
        std::string expected = "Command '" + line + "' not found, ignoring...\n";
        if (c.fromConsole)
            expected += "ERROR: invalid command '" + line + "', ignoring...";
        EXPECT_EQ(err.str(), expected);
        EXPECT_TRUE(engines.calls.empty());
    }
}

TEST_F(DebugConsoleTest, SelectionsTakeNumbersInEveryBaseAndSurviveDirectCommands) {
    Commands& commands = Commands::instance();
    Console("trunkid\n");
    EXPECT_EQ(err.str(), "Invalid argument count!\n");
    EXPECT_EQ(commands.selectedTrunk, 0u);

    struct Case {
        const char* line;
        uint32_t trunk;
    };
    for (const Case& c : {Case{"trunkid 0x2", 2}, Case{"trunkid  3  extra", 3},
                          Case{"trunkid 01", 1}, Case{"trunkid junk", 0}}) {
        SCOPED_TRACE(c.line);
        Console(std::string(c.line) + "\n");
        EXPECT_EQ(commands.selectedTrunk, c.trunk);
    }
    RunDirectCommand("trunkid 1");
    RunDirectCommand("modemid 1");
    EXPECT_EQ(commands.selectedTrunk, 1u);
    EXPECT_EQ(commands.selectedModem, 1u);
    Console("trunk start\nmodem enable\n");
    EXPECT_EQ(engines.calls, (std::vector<std::string>{"StartLink 1", "ModemControl 1 3"}));
}

TEST_F(DebugConsoleTest, NumbersOutsideTheBoardAreRefusedBeforeTheEngines) {
    engines.links = 2;
    engines.modems = 1;
    Console("trunkid 2\nmodemid 1\ntrunk read 5 1\ntrunk write 2 1 1\ntrunk imp 7 1\n");
    EXPECT_EQ(Commands::instance().selectedTrunk, 0u);
    EXPECT_EQ(Commands::instance().selectedModem, 0u);
    EXPECT_TRUE(engines.calls.empty());
    EXPECT_NE(err.str().find("Invalid trunk 2, the board has 2!"), std::string::npos);
    EXPECT_NE(err.str().find("Invalid modem 1, the board has 1!"), std::string::npos);
    EXPECT_NE(err.str().find("Invalid trunk 7"), std::string::npos);
    // A board without links refuses the selected trunk too.
    engines.links = 0;
    ClearOutput();
    Console("trunk start\nS\nL\n");
    EXPECT_TRUE(engines.calls.empty());
    EXPECT_EQ(out.str(), "");
}

TEST_F(DebugConsoleTest, EachCommandReachesItsOperationWithItsValues) {
    struct Case {
        const char* line;
        std::vector<std::string> calls;
    };
    const std::vector<Case> cases = {
        {"reboot", {"Reboot"}},
        {"trunk read 1 0x1f", {"ReadRegister 1 31"}},
        {"trunk write 2 0x10 0x1ff", {"WriteRegister 2 16 255"}},
        {"trunk start", {"StartLink 0"}},
        {"trunk stop", {"StopLink 0"}},
        {"trunk clear", {"ClearLinkErrors 0"}},
        {"trunk config", {}},
        {"trunk imp 0 4", {}},
        {"trunk imp 1 0", {"SetLineImpedance 1 0"}},
        {"modem enable", {"ModemControl 0 3"}},
        {"modem disable", {"ModemControl 0 2"}},
        {"modem poweron", {"ModemControl 0 1"}},
        {"modem poweroff", {"ModemControl 0 0"}},
        {"dsp generate tone 70001 425 0", {"GenerateTone 4465 425 0"}},
        {"dsp generate tone 5 425", {}},
        {"dsp generate dtmf 3 #5", {"SendDtmf 3 35"}},
        {"dsp mfc hi enable 9", {"Detection 0 9 1"}},
        {"dsp mfc hi disable 9", {"Detection 0 9 0"}},
        {"dsp mfc lo enable 8", {"Detection 1 8 1"}},
        {"dsp mfc lo disable 8", {"Detection 1 8 0"}},
        {"dsp dtmf enable 7", {"Detection 2 7 1"}},
        {"dsp dtmf disable 7", {"Detection 2 7 0"}},
        {"dsp dtmf enable", {}},
        {"fxo hook on 2", {"FXOHook 2 1"}},
        {"fxo hook off 2", {"FXOHook 2 0"}},
        {"fxs ring on 3", {"FXSRing 3 1"}},
        {"fxs ring off 3", {"FXSRing 3 0"}},
        {"vec init", {"VecInit"}},
        {"fpga raw 0a1B2", {"SendFpga 2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        engines.calls.clear();
        Console(std::string(c.line) + "\n");
        EXPECT_EQ(engines.calls, c.calls);
    }
    EXPECT_EQ(engines.fpga, (std::vector<uint8_t>{0x0A, 0x1B}));
}

TEST_F(DebugConsoleTest, MissingArgumentsWriteTheCommandsOwnLine) {
    struct Case {
        const char* line;
        const char* out;
        const char* err;
    };
    for (const Case& c : {
             Case{"modemid", "", "Invalid argument count!\n"},
             Case{"fpga raw", "", "Invalid argument count!\n"},
             Case{"trunk read 1", "", "Invalid argument count!\n"},
             Case{"trunk write 1 2", "", "Invalid argument count!\n"},
             Case{"trunk imp 0", "", "Invalid argument count!\n"},
             Case{"trunk imp 0 4", "", "Invalid argument!\n"},
             Case{"modem at", "missing AT command!\n", ""},
             Case{"dsp generate tone 1 2", "", "tonegen invalid params\n"},
             Case{"dsp generate dtmf 1", "", "dtmfgen invalid params\n"},
             Case{"dsp mfc lo disable", "invalid params\n", ""},
             Case{"dsp raw", "invalid params\n", ""},
             Case{"fxs ring on", "invalid params\n", ""},
             Case{"fxo hook off", "invalid params\n", ""},
         }) {
        SCOPED_TRACE(c.line);
        ClearOutput();
        Console(std::string(c.line) + "\n");
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
    EXPECT_TRUE(engines.calls.empty());
    EXPECT_TRUE(engines.traces.empty());
}

TEST_F(DebugConsoleTest, ImpedanceTracesItsNameBeforeTheFpgaWrite) {
    Console("trunk imp 0 3\ntrunk imp 2 0\n");
    EXPECT_EQ(engines.traces, (std::vector<std::string>{"Impedance set: 120", "Impedance set: HI"}));
    EXPECT_EQ(engines.calls,
              (std::vector<std::string>{"SetLineImpedance 0 3", "SetLineImpedance 2 0"}));
}

TEST_F(DebugConsoleTest, RegisterAccessPrintsAndTracesInHex) {
    Console("trunk read 1 0x1f\ntrunk write 2 0x10 0xab\n");
    EXPECT_EQ(out.str(),
              "> read framer1 register1f value = 0xa5\n> write framer:2 register:10value = 0xab\n");
    EXPECT_EQ(engines.traces,
              (std::vector<std::string>{"> read framer:1 register: 0x1f value = 0xa5",
                                        "> write framer:2 register:10 value = 0xab"}));
}

TEST_F(DebugConsoleTest, LinkConfigurationIsSentForEveryWord) {
    Console("trunkid 3\ntrunk config cas\ntrunk config ccs\ntrunk config xyz\n");
    EXPECT_EQ(out.str(), "Invalid param, must be 'cas' or 'ccs'!\n");
    EXPECT_EQ(engines.calls,
              (std::vector<std::string>{"ConfigureLink 3 1 0", "ConfigureLink 3 0 1",
                                        "ConfigureLink 3 1 0"}));
    const KRiviz::KLinkConfig& cas = engines.configs.at(0);
    EXPECT_EQ(cas.lineType, 0u);
    EXPECT_EQ(cas.startTime + cas.releaseTime + cas.alarmTime, 0u);
    EXPECT_EQ(cas.errorCounterCheckInterval, 2000u);
    EXPECT_EQ(cas.casLineValidateTime, 0u);
    EXPECT_EQ(cas.constant, 1u);
    EXPECT_EQ(cas.signaling, 0u);
}

TEST_F(DebugConsoleTest, AtKeySendsTheWholeLineAndTheWordSendsItsArgument) {
    Console("modemid 1\nAT+CSQ now\nmodem at ATI extra\n");
    EXPECT_EQ(out.str(),
              "Sending modem command: AT+CSQ now\nSending modem command: ATI\n");
    EXPECT_EQ(engines.atTexts, (std::vector<std::string>{"AT+CSQ now\r\n", "ATI\r\n"}));
    EXPECT_EQ(engines.calls, (std::vector<std::string>{"ModemSendAT 1", "ModemSendAT 1"}));
}

TEST_F(DebugConsoleTest, LineTestsToggleAllFourLines) {
    Console("R\ntest fxs\nH\n");
    EXPECT_EQ(engines.calls,
              (std::vector<std::string>{"FXSRing 0 0", "FXSRing 1 0", "FXSRing 2 0", "FXSRing 3 0",
                                        "FXSRing 0 1", "FXSRing 1 1", "FXSRing 2 1", "FXSRing 3 1",
                                        "FXOHook 0 1", "FXOHook 1 1", "FXOHook 2 1",
                                        "FXOHook 3 1"}));
}

TEST_F(DebugConsoleTest, CasTestCoversBothHalvesOfTheLink) {
    Console("trunkid 1\nL\ntest cas\n");
    std::istringstream lines(out.str());
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    const std::string dots(15, '.');
    ASSERT_EQ(first.size(), std::string("CAS Set Line( 1, ").size() + 30 + 2);
    EXPECT_EQ(first.substr(0, 17), "CAS Set Line( 1, ");
    EXPECT_EQ(first.substr(32), dots + " )");
    EXPECT_EQ(second.substr(17, 15), dots);
    ASSERT_EQ(engines.calls.size(), 30u);
    ASSERT_EQ(engines.casBits.size(), 30u);
    for (uint32_t i = 0; i < 30; ++i) {
        EXPECT_EQ(engines.calls[i], "CASSetLineState 1 " + std::to_string(i));
        const std::string& printed = i < 15 ? first : second;
        const char digit = printed[i < 15 ? 17 + i : 32 + (i - 15)];
        EXPECT_EQ(digit, "0123456789ABCDEF"[engines.casBits[i]]);
    }
}

TEST_F(DebugConsoleTest, HdlcTestSendsThePrintedRandomFrame) {
    for (int run = 0; run < 20; ++run) {
        ClearOutput();
        engines.calls.clear();
        Console(run % 2 ? "S ignored\n" : "test hdlc\n");
        ASSERT_EQ(engines.calls, (std::vector<std::string>{"SendHdlc 0"}));
        const std::vector<uint8_t>& frame = engines.hdlc;
        ASSERT_GE(frame.size(), 2u);
        ASSERT_LE(frame.size(), 200u);
        std::string bytes;
        for (uint8_t byte : frame) {
            EXPECT_LT(byte, 255);
            char digits[3];
            std::snprintf(digits, sizeof digits, "%02x", byte);
            bytes += digits;
        }
        const std::string text = out.str();
        EXPECT_EQ(text.rfind("Hdlc Request( 0 ) { 0x", 0), 0u) << text;
        EXPECT_NE(text.find(", " + std::to_string(frame.size()) + " }\t[ " + bytes + " ]\n"),
                  std::string::npos)
            << text;
    }
}

// The real DSP command area: raw words go behind what is pending and never
// past the area.
TEST_F(DebugConsoleTest, DspRawQueuesWholeWordsWithinTheCommandArea) {
    ConsoleEngines::Install(nullptr);
    DspCore::BufferState& buffer = DspCore::Buffer;
    {
        rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
        buffer.end = buffer.begin;
    }
    Console("dsp raw 12345\ndsp raw abCD0\n");
    ASSERT_EQ(DspCore::Pending(), 2u);
    EXPECT_EQ(buffer.begin[0], 0x1234);
    EXPECT_EQ(buffer.begin[1], 0xABCD);

    // Filling the area up to the word kept for the terminating zero.
    const uint32_t room = buffer.capacity - 1 - 2;
    Console("dsp raw " + std::string(4 * (room + 1), 'F') + "\n");
    EXPECT_EQ(DspCore::Pending(), 2u);
    EXPECT_NE(err.str().find("does not fit the command buffer"), std::string::npos);
    Console("dsp raw " + std::string(4 * room, 'E') + "\n");
    EXPECT_EQ(DspCore::Pending(), buffer.capacity - 1);
    EXPECT_EQ(buffer.begin[buffer.capacity - 2], 0xEEEE);
    {
        rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
        buffer.end = buffer.begin;
    }
}

TEST_F(DebugConsoleTest, FpgaRawLongerThanTheBatchIsRefused) {
    ConsoleEngines::Install(nullptr);
    Console("fpga raw " + std::string(2 * 2049, '0') + "\n");
    EXPECT_NE(err.str().find("FPGA command of 2049 bytes too long, the buffer holds 2048!"),
              std::string::npos)
        << err.str();
}

}  // namespace
