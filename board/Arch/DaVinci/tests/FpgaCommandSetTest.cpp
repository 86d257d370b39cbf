// The FPGA command set base: the register and switch commands byte for byte
// on the control port, and the audio routing as the FPGA's switch memory
// holds it afterwards.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Core/EchoCancellerManager.h"

namespace board::test {
namespace {

using Entry = obxsim::KObxFpgaCore::KSwitchEntry;

// Tests change the public fields of layout, run commands, and then compare nodes.bursts (what went
// out) or Routes() (what the switch memory holds). The command set gets the layout by pointer, so
// fields changed after construction still count.
class FpgaCommandSetTest : public KFpgaTest {
protected:
    // TType is a static that some tests set to 2 for T1. Setting it to 1 on both sides keeps one
    // test's choice from reaching the next, even when a failed ASSERT or an exception ends the
    // test early.
    FpgaCommandSetTest() { KEmbeddedBoard::TType = 1; }
    ~FpgaCommandSetTest() override { KEmbeddedBoard::TType = 1; }

    // The switch entries written, as destination -> (codec, source).
    std::map<int, std::pair<int, int>> Routes() {
        // Unwritten timeslots are left out, so the map's size is the number of distinct
        // destinations: two switches to the same destination count once.
        std::map<int, std::pair<int, int>> routes;
        for (int dst = 0; dst < int(obxsim::KObxFpgaCore::kTimeslots); ++dst) {
            const Entry entry = fpga.Switch(uint16_t(dst));
            if (entry.written)
                routes[dst] = {entry.codec, entry.source};
        }
        return routes;
    }

    KTestLayout layout;
    FpgaCommandSet commands{&layout};
};

TEST_F(FpgaCommandSetTest, RegisterAndSwitchCommandsAreOneBurstEach) {
    fpga.SetRegister(0x056, 0xBEEF);
    EXPECT_EQ(commands.Write(0x1234, 0x056), FpgaSuccess);
    EXPECT_EQ(fpga.Register(0x056), 0x1234);
    fpga.SetRegister(0x056, 0xBEEF);
    EXPECT_EQ(commands.Read(0x056), 0xBEEF);
    // Codec and source share one 16-bit value: codec 2 goes in the top four bits above source
    // 0x301, giving 0x2301, sent as 0x23 0x01 behind destination 0x27A. Register commands have the
    // same form with 0x80 ahead of the address, and a read is the write's first byte with bit 7
    // set, 0x7D becoming 0xFD.
    EXPECT_EQ(commands.Switch(2, 0x301, 0x27A), FpgaSuccess);
    // A limit of 240 becomes two settings in one burst: 240 - 1 = 239 (0xEF) at 0x00 and 240 + 2 =
    // 242 (0xF2) at 0x80.
    EXPECT_EQ(commands.SetTdmLimits(240), FpgaSuccess);
    EXPECT_EQ(nodes.bursts, (std::vector<Bytes>{{0x7D, 0x80, 0x56, 0x02, 0x12, 0x34},
                                                {0xFD, 0x80, 0x56, 0x02, 0xCC, 0xCC},
                                                {0x7D, 0x02, 0x7A, 0x02, 0x23, 0x01},
                                                {0x4D, 0x00, 0xEF, 0x4D, 0x80, 0xF2}}));
    EXPECT_EQ(fpga.Switch(0x27A), (Entry{2, 0x301, true}));
    EXPECT_EQ(fpga.Settings(),
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 239}, {0x80, 242}}));
}

TEST_F(FpgaCommandSetTest, AFailedTransferIsReturnedAndReadsGiveThePlaceholders) {
    nodes.failBursts = true;
    EXPECT_EQ(commands.Switch(0, 1, 2), FpgaTransferDataError);
    EXPECT_EQ(commands.Write(1, 2), FpgaTransferDataError);
    // Read returns the value with no status beside it. After a failed transfer that value is
    // 0xCCCC, the two placeholder bytes; the failure itself shows as the third status line counted
    // below.
    EXPECT_EQ(commands.Read(0x10), 0xCCCC);
    const std::vector<std::string> lines = FpgaLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "FpgaStatus::TransferDataError"), 3);
}

TEST_F(FpgaCommandSetTest, CommandTracesAreWrittenOnlyWithTheDebugChannelOn) {
    // This first switch runs with the channel off and must be missing from the traces, so the
    // expected list has one SWITCH line for two calls.
    KLogger::OverwriteOption(klsRIViZ, 0);
    commands.Switch(2, 0x301, 0x27A);
    TraceCommands();
    fpga.SetRegister(0x056, 0x0A0B);
    commands.Switch(2, 0x301, 0x27A);
    commands.Write(0x1234, 0x056);
    // The write has replaced 0x0A0B by now, so the READ trace shows 0x1234 as data, while its byte
    // dump still ends in CCCC, the frame as it was sent.
    commands.Read(0x056);
    const std::vector<std::string> expected = {
        "SWITCH (src=0x301, dst=0x27A, codec=2) (7D027A022301)",
        "WRITE (data=0x1234, dst=0x056) (7D8056021234)",
        "READ (data=0x1234, dst=0x056) (FD805602CCCC)"};
    std::vector<std::string> traces;
    for (const std::string& line : FpgaLines())
        if (line.find(" (src=") != std::string::npos || line.find(" (data=") != std::string::npos)
            traces.push_back(line);
    EXPECT_EQ(traces, expected);
}

TEST_F(FpgaCommandSetTest, CodecsConvertBetweenTheThreeCodings) {
    std::map<std::pair<int, int>, int> conversions = {{{1, 2}, 6}, {{2, 1}, 7}, {{1, 4}, 2},
                                                      {{4, 1}, 3}, {{2, 4}, 4}, {{4, 2}, 5}};
    // The sweep covers 22 x 22 = 484 pairs, of which six have a conversion. The rest must give 0,
    // the codec of the straight routes, including equal codings such as 2 to 2 and values outside
    // the codings such as -1.
    for (int from = -1; from <= 20; ++from)
        for (int to = -1; to <= 20; ++to) {
            const auto found = conversions.find({from, to});
            EXPECT_EQ(FpgaCommandSet::GetCodec(from, to),
                      found == conversions.end() ? 0 : found->second)
                << from << " -> " << to;
        }
}

TEST_F(FpgaCommandSetTest, CpuChannelsMeetTheirDspSideThroughTheMask) {
    struct Case {
        int count, mask;
    };
    // With 120 channels the mask is 3, so channel 5 sits at (5 ^ 3) + 768 = 774: DSP timeslot 637
    // takes 774 with codec 2, and 774 takes 637 with codec 3. Each count is a multiple of mask +
    // 1, so the XOR only permutes channels inside the block and the 2 * count destinations stay
    // distinct.
    for (const Case& c : {Case{60, 1}, Case{32, 0}, Case{120, 3}}) {
        SCOPED_TRACE(c.count);
        fpga.Reset();
        commands.SwitchCpuChannelToDsp(c.count);
        const auto routes = Routes();
        EXPECT_EQ(routes.size(), size_t(2 * c.count));
        for (int i = 0; i < c.count; ++i) {
            const int cpu = (i ^ c.mask) + 768;
            EXPECT_EQ(routes.at(632 + i), std::make_pair(2, cpu)) << i;
            EXPECT_EQ(routes.at(cpu), std::make_pair(3, 632 + i)) << i;
        }
    }
}

TEST_F(FpgaCommandSetTest, AllAudioRoutesCpuChannelsLinesAndModemsToTheDsp) {
    layout.cpuChannels = 40;
    layout.lines[1] = 2;  // line 1 has a canceller
    layout.lines[2] = 1;
    layout.lines[3] = 1;
    layout.fxsVec = true;
    commands.SwitchAllAudio();
    std::map<int, std::pair<int, int>> expected;
    for (int i = 0; i < 40; ++i) {
        const int cpu = layout.CpuChanToTS(i);
        EXPECT_EQ(cpu, (i ^ 1) + 768);
        expected[632 + i] = {2, cpu};
        expected[cpu] = {3, 632 + i};
    }
    // FXS line 0 through its canceller: 320 line, 2020 vin, 2120 vout, 580 DSP.
    expected[2020] = {3, 320};
    expected[320] = {2, 2120};
    expected[580] = {2, 2020};
    expected[2120] = {3, 580};
    // FXO line 0 straight, line 1 through its canceller; DSP from 576.
    expected[576] = {0, 310};
    expected[310] = {0, 576};
    expected[2011] = {3, 311};
    expected[311] = {2, 2111};
    expected[577] = {2, 2011};
    expected[2111] = {3, 577};
    // The modem straight.
    expected[584] = {0, 330};
    expected[330] = {0, 584};
    // Comparing the whole map also catches a route that should not exist, not just a missing one.
    EXPECT_EQ(Routes(), expected);
}

TEST_F(FpgaCommandSetTest, AllAudioOfTheFxsBoardLeavesEveryCpuChannelOnItsDspSide) {
    SystemInfo::Ref().FxsCount = 24;
    HardwareBaseFxsLx4 board;
    FpgaCommandSet fxs(&board);
    fxs.SwitchAllAudio();
    const auto routes = Routes();
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(routes.at(632 + i), std::make_pair(2, board.CpuChanToTS(i))) << i;
        EXPECT_EQ(routes.at(board.CpuChanToTS(i)), std::make_pair(3, 632 + i)) << i;
        EXPECT_EQ(routes.at(i), std::make_pair(0, 512 + i)) << "line straight to the DSP";
        EXPECT_EQ(routes.at(512 + i), std::make_pair(0, i));
    }
    // The 96 destinations are four per channel: 632 + i, the CPU timeslot, i and 512 + i. The
    // transfers below are twice as many because the CPU, FXS, FXO and GSM passes send 48 switches
    // each, and the last two hit destinations already written.
    EXPECT_EQ(routes.size(), 96u);
    // The FXO and GSM passes of the fixed model (TdmCount is the channel
    // count for every type) repeat the FXS line routes.
    EXPECT_EQ(nodes.bursts.size(), 192u) << "one transfer per switch";
}

TEST_F(FpgaCommandSetTest, TrunkAudioTakesTheLinesCodingAndItsCanceller) {
    // T1 mode 2: 23 channels whatever the link has, T1 to DSP and back.
    KEmbeddedBoard::TType = 2;
    // Link 1 starts at 512 + 24 on the DSP side. Codecs 4 and 5 are what GetCodec gives for coding
    // 2 to 4 and back.
    commands.SwitchTrunkAudio(1, 2);
    auto routes = Routes();
    EXPECT_EQ(routes.size(), 46u);
    for (int i = 0; i < 23; ++i) {
        const int t = layout.TdmChanToTS(0, 1, i), dsp = 512 + 24 + i;
        EXPECT_EQ(routes.at(dsp), std::make_pair(4, t)) << i;
        EXPECT_EQ(routes.at(t), std::make_pair(5, dsp)) << i;
    }
    // E1 with the link's canceller: E1 coding both sides of it.
    KEmbeddedBoard::TType = 1;
    // With vecLink at link 0 a channel takes four entries instead of two: line to 1024, on to 512,
    // back from 512 to 1536, and on to the line. 30 channels make 120.
    layout.vecLink = 0;
    fpga.Reset();
    commands.SwitchTrunkAudio(0, 1);
    routes = Routes();
    EXPECT_EQ(routes.size(), 120u);
    const int t = layout.TdmChanToTS(0, 0, 29);
    EXPECT_EQ(routes.at(1024 + 29), std::make_pair(0, t));
    EXPECT_EQ(routes.at(t), std::make_pair(0, 1536 + 29));
    EXPECT_EQ(routes.at(512 + 29), std::make_pair(2, 1024 + 29));
    EXPECT_EQ(routes.at(1536 + 29), std::make_pair(3, 512 + 29));
    // T1 mode 3 through the canceller converts to and from E1 coding.
    fpga.Reset();
    KEmbeddedBoard::TType = 2;
    commands.SwitchTrunkAudio(0, 3);
    routes = Routes();
    EXPECT_EQ(routes.size(), 96u);
    EXPECT_EQ(routes.at(1024), std::make_pair(7, layout.TdmChanToTS(0, 0, 0)));
    EXPECT_EQ(routes.at(layout.TdmChanToTS(0, 0, 0)), std::make_pair(6, 1536));
}

TEST_F(FpgaCommandSetTest, TheHdlcControllerJoinsItsSignallingTimeslot) {
    commands.SetLinkTimeslot(1, 16);
    // Channel 16 of link 1 is timeslot 50, but its signalling timeslot 16 is 32 + 16 = 48, so on
    // E1 SetLinkTimeslot counts raw timeslots and not voice channels. The HDLC side is 480 + link.
    EXPECT_EQ(layout.TdmChanToTS(0, 1, 16), 50);
    EXPECT_EQ(Routes(), (std::map<int, std::pair<int, int>>{{481, {0, 48}}, {48, {0, 481}}}));
    fpga.Reset();
    commands.SetLinkTimeslot(0, 3);
    EXPECT_EQ(Routes(), (std::map<int, std::pair<int, int>>{{480, {0, 3}}, {3, {0, 480}}}));
    fpga.Reset();
    KEmbeddedBoard::TType = 2;
    commands.SetLinkTimeslot(1, 23);
    const int t = layout.TdmChanToTS(0, 1, 23);
    EXPECT_EQ(Routes(), (std::map<int, std::pair<int, int>>{{481, {0, t}}, {t, {0, 481}}}));
}

TEST_F(FpgaCommandSetTest, LinesAndTrunksToTheCpu) {
    layout.cpuChannels = 80;
    layout.lines[2] = 2;
    commands.SwitchFxsLinesToCpu();
    // FXS line 1 is CPU channel 69 (offset 68): timeslot (69 ^ 3) + 768.
    auto routes = Routes();
    EXPECT_EQ(routes.at(321), std::make_pair(2, (69 ^ 3) + 768));
    EXPECT_EQ(routes.at((69 ^ 3) + 768), std::make_pair(3, 321));
    fpga.Reset();
    // The modems land on 768 and 769 without the XOR, although 80 CPU channels give the FXS lines
    // above the mask 3.
    commands.SwitchGsmModemsToCpu(2);
    EXPECT_EQ(Routes(), (std::map<int, std::pair<int, int>>{
                            {448, {2, 768}}, {768, {3, 448}}, {449, {2, 769}}, {769, {3, 449}}}));
    fpga.Reset();
    commands.SwitchFxoGroupToVec(1);
    routes = Routes();
    EXPECT_EQ(routes.size(), 8u);
    EXPECT_EQ(routes.at(2014), std::make_pair(3, 314));
    EXPECT_EQ(routes.at(317), std::make_pair(2, 2117));
    fpga.Reset();
    commands.SwitchFxoGroupToDsp(0);
    routes = Routes();
    EXPECT_EQ(routes.size(), 8u);
    EXPECT_EQ(routes.at(576 + 3), std::make_pair(0, 313));
    fpga.Reset();
    SystemInfo::Ref().LinkCount = 2;
    commands.SwitchAllTrunksToCpu();
    routes = Routes();
    // Two E1 links of 30 channels, two entries per channel. CPU channels run on from link to link,
    // which makes channel 2 of link 1 number 30 + 2.
    EXPECT_EQ(routes.size(), 120u);
    // Link 1's channel 2 is CPU channel 32.
    EXPECT_EQ(routes.at(layout.TdmChanToTS(0, 1, 2)), std::make_pair(0, layout.CpuChanToTS(32)));
}

}  // namespace
}  // namespace board::test
