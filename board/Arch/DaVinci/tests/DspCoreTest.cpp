#include <gtest/gtest.h>
#include <unistd.h>

#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/DspRawBufferLogger.h"
#include "board/Arch/DaVinci/tests/KDspTestSupport.h"

namespace board::test {
namespace {

using obxsim::KObxDsp;
using Signals = std::vector<std::pair<uint32_t, uint32_t>>;

class DspCoreTest : public KDspTest {
protected:
    DspCoreTest() { LoadDsp(); }
};

TEST_F(DspCoreTest, AnIdleExchangeSendsTheWholeFrameWithAZeroFirstWord) {
    DspCore::Transfer();
    EXPECT_EQ(dsp.Exchanges(), 1u);
    EXPECT_TRUE(dsp.Commands().empty()) << "word 0 read as a command";
    EXPECT_TRUE(dsp.Errors().empty()) << "the stand-in counts 2047 words";
    EXPECT_EQ(DspCore::CmdTransferTmp[0], 0);
}

TEST_F(DspCoreTest, CommandsGoOutInOrderThenTheAreaIsEmpty) {
    DspCommandSet::Ref().EnableDtmfDetection(5);
    DspCommandSet::Ref().EnableMfcHiDetection(0);
    ASSERT_EQ(Pending(), (Words{419, 5, 423, 0}));
    DspCore::Transfer();
    ASSERT_EQ(dsp.Commands().size(), 1u);
    EXPECT_EQ(dsp.Commands()[0].commands, (std::vector<Words>{{419, 5}, {423, 0}}));
    EXPECT_TRUE(Pending().empty());
    EXPECT_TRUE(Logged("Tx<  8>: 01A3000501A70000"));
    DspCore::Transfer();
    EXPECT_EQ(dsp.Commands().size(), 1u) << "nothing sent twice";
}

TEST_F(DspCoreTest, TheRawTraceShowsLengthInBytesAndUpperCaseWords) {
    const uint16_t words[] = {0xABCD, 0x0001, 0xFFFF};
    EXPECT_EQ(DspRawBufferLogger::Format('R', words, 3), "Rx<  6>: ABCD0001FFFF");
    EXPECT_EQ(DspRawBufferLogger::Format('T', words, 0), "Tx<  0>: ");
    std::vector<uint16_t> many(600, 0x1234);
    EXPECT_EQ(DspRawBufferLogger::Format('T', many.data(), 600).substr(0, 9), "Tx<1200>:");
    DspCore::dspRawBufferLogger.Log('T', words, 0, DspCore::trace);
    DspCore::Transfer();
    EXPECT_EQ(CountLogged("Tx<"), 0u) << "an empty exchange is not traced";
}

struct HeaderCase {
    const char* name;
    uint16_t header;
    bool delivered;
    uint32_t reported;  // words handed to the board core
    std::vector<std::string> lines;
    friend void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }
};

class DspHeaderTest : public DspCoreTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(DspHeaderTest, TheHeaderDecidesWhatIsDelivered) {
    const HeaderCase& c = GetParam();
    Words frame(KObxDsp::kFrameWords, 0);
    frame[0] = c.header;
    for (size_t i = 1; i < frame.size(); ++i)
        frame[i] = 0x0100 | uint16_t(i & 0xFF);  // one-word records, never a stop
    dsp.Script(frame);
    EXPECT_EQ(Cycle(), c.delivered);
    const std::vector<Words> reports = events.Reports();
    if (c.delivered) {
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].size(), c.reported);
        EXPECT_EQ(reports[0].front(), 0x0101);
        EXPECT_EQ(reports[0].back(), frame[c.reported]);
    } else {
        EXPECT_TRUE(reports.empty());
    }
    for (const std::string start :
         {"DSP buffer overflow", "Unexpected DSP first word: ", "DspBufferSize="}) {
        const size_t expected =
            size_t(std::count_if(c.lines.begin(), c.lines.end(), [&](const std::string& line) {
                return line.rfind(start, 0) == 0;
            }));
        EXPECT_EQ(CountLogged(start), expected) << start;
    }
    for (const std::string& line : c.lines)
        EXPECT_TRUE(Logged(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, DspHeaderTest,
    ::testing::Values(
        HeaderCase{"Empty", 0, false, 0, {}}, HeaderCase{"OneWord", 1, true, 1, {}},
        HeaderCase{"Thousand", 1000, true, 1000, {}},
        HeaderCase{
            "ThousandAndOne", 1001, true, 1001, {"DspBufferSize=1001, buffer bigger than normal"}},
        HeaderCase{"LongerThanTheArea",
                   0x07FF,
                   true,
                   2046,
                   {"DspBufferSize=2046, buffer bigger than normal"}},
        HeaderCase{"Overflow",
                   0xFFFF,
                   true,
                   2046,
                   {"DSP buffer overflow", "DspBufferSize=2046, buffer bigger than normal"}},
        HeaderCase{"FirstInvalid", 0x0800, false, 0, {"Unexpected DSP first word: 2048"}},
        HeaderCase{"LastInvalid", 0xFFFE, false, 0, {"Unexpected DSP first word: 65534"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct WalkCase {
    const char* name;
    Words records;
    Signals signals;
    friend void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }
};

class DspWalkTest : public DspCoreTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(DspWalkTest, MfcSignalsArePassedOnByChannel) {
    const WalkCase& c = GetParam();
    dsp.Script(KObxDsp::Frame(c.records));
    ASSERT_TRUE(Cycle());
    EXPECT_EQ(events.Signals(), c.signals);
    ASSERT_EQ(events.Reports().size(), 1u);
    EXPECT_EQ(events.Reports()[0], c.records) << "the frame goes to the host unchanged";
}

// A firmware debug record is 17 words and a 0xDEAD record n + 3: their
// payloads hold what would read as MFC signals if the walk missed a word.
INSTANTIATE_TEST_SUITE_P(
    Records, DspWalkTest,
    ::testing::Values(
        WalkCase{"SignalInMfc", {0x11B1, 3, 0x2205}, {{3, 0x2205}}},
        WalkCase{"SignalInHighMfcBit", {0x11B1, 4, 0x23FF}, {{4, 0x23FF}}},
        WalkCase{"SignalInTone", {0x11B1, 3, 0x2005}, {}},
        WalkCase{"SignalInDtmf", {0x11B1, 3, 0x1005}, {}},
        WalkCase{"SignalOutEndsTheSignal", {0x11B0, 9, 0x2203, 0x2204}, {{9, 0}}},
        WalkCase{"SignalOutTone", {0x11B0, 9, 0x2003, 0x2204}, {}},
        WalkCase{"AfterFskEnd", {0x1131, 7, 0x11B1, 3, 0x2205}, {{3, 0x2205}}},
        WalkCase{"UnknownCodesAreOneWord", {0x0042, 0x11B1, 2, 0x2202}, {{2, 0x2202}}},
        WalkCase{"FirmwareDebugIsSeventeenWords",
                 {0xDDDD, 0, 0x11B1, 7, 0x2207, 0x11B1, 7, 0x2207, 0, 0,
                  0,      0, 0,      0, 0,      0,      0, 0x11B1, 1, 0x2201},
                 {{1, 0x2201}}},
        WalkCase{"VariableRecordIsNPlusThree",
                 {0xDEAD, 2, 0x11B1, 6, 0x11B1, 5, 0x2205, 0x11B1, 1, 0x2201},
                 {{1, 0x2201}}},
        WalkCase{"EndCodeStops", {0x11B1, 1, 0x2201, 0xFFFF, 0x11B1, 2, 0x2202}, {{1, 0x2201}}},
        WalkCase{"ZeroCodeStops", {0x11B1, 1, 0x2201, 0, 0x11B1, 2, 0x2202}, {{1, 0x2201}}},
        WalkCase{"SignalCutByTheFrameEnd", {0x11B1, 3}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DspCoreTest, AFailedExchangeDeliversNothingTwice) {
    dsp.Script(KObxDsp::Frame({0x11B1, 3, 0x2205}));
    EXPECT_TRUE(Cycle());
    nodes.spiFailing = true;
    EXPECT_FALSE(Cycle()) << "the previous frame is still in the receive area";
    nodes.spiFailing = false;
    EXPECT_FALSE(Cycle());
    EXPECT_EQ(events.Reports().size(), 1u);
}

TEST_F(DspCoreTest, ReadWordWalksTheReceivedFrameFromItsStart) {
    dsp.Script(KObxDsp::Frame({0x1130, 4}));
    DspCore::Transfer();
    uint16_t word = 0;
    for (uint16_t expected : {2, 0x1130, 4, 0}) {
        EXPECT_EQ(DspCore::ReadWord(word), 0);
        EXPECT_EQ(word, expected);
    }
    DspCore::Transfer();
    DspCore::ReadWord(word);
    EXPECT_EQ(word, 0) << "each exchange resets the cursor";
}

TEST_F(DspCoreTest, ThreadsExchangeEveryCycleAndDeliverFramesInOrder) {
    {
        KClockTicker ticker;
        DspCore::EventListTask = 1;
        KHostSystem::StartThread(reinterpret_cast<void*>(&DspCore::DspEventTask), nullptr);
        DspCore::BufferTaskRunning = 1;
        KHostSystem::StartThread(reinterpret_cast<void*>(&DspCore::DspBufferTask), nullptr);
        for (uint16_t digit = 1; digit <= 3; ++digit)
            dsp.Script(KObxDsp::Frame({0x11B1, digit, uint16_t(0x2200 | digit)}));
        ASSERT_TRUE(events.AwaitSignals(3));
        // Commands from another thread while the threads run: none split,
        // none lost, none reordered.
        for (uint32_t i = 0; i < 3000; ++i)
            DspCommandSet::Ref().EnableDtmfDetection(i % 120);
        ASSERT_TRUE(dsp.AwaitExchanges(dsp.Exchanges() + 2, 10000));
        DspCore::Stop();
        EXPECT_EQ(DspCore::BufferTaskRunning.load(), -1);
    }
    EXPECT_EQ(events.Signals(), (Signals{{1, 0x2201}, {2, 0x2202}, {3, 0x2203}}));
    DspCore::Transfer();
    std::vector<Words> sent;
    for (const KObxDsp::Exchanged& exchange : dsp.Commands())
        sent.insert(sent.end(), exchange.commands.begin(), exchange.commands.end());
    ASSERT_EQ(sent.size(), 3000u);
    for (uint32_t i = 0; i < 3000; ++i)
        ASSERT_EQ(sent[i], (Words{419, uint16_t(i % 120)})) << i;
    EXPECT_TRUE(dsp.Errors().empty());
    EXPECT_TRUE(Logged("PID: " + std::to_string(getpid()) + " DspBufferTask"));
}

}  // namespace
}  // namespace board::test
