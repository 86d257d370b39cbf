// The trunk command sets of both FPGA generations: the control bytes they
// keep and send, the CPLD, clock and HDLC commands, and the trunk channels
// in the switch, on the trunk modules' stand-in.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"

namespace board::test {
namespace {

// Fixture with one command set of each generation on the same layout and the same simulated trunk
// module. Each set has its own kept control bytes, so a change made through first does not show in
// second, although both write the same registers.
class FpgaTrunkCommandSetTest : public KFpgaTest {
protected:
    FpgaTrunkCommandSetTest() {
        KEmbeddedBoard::TType = 1;
        SystemInfo::Ref().LinkCount = 4;
    }
    ~FpgaTrunkCommandSetTest() override { KEmbeddedBoard::TType = 1; }
    // The trunk control writes since the last call, as (register, value).
    std::vector<std::pair<uint8_t, uint8_t>> Writes() {
        std::vector<std::pair<uint8_t, uint8_t>> writes = trunk.controlWrites;
        trunk.controlWrites.clear();
        return writes;
    }

    KTestLayout layout;
    FpgaTrunkCommandSet first{&layout};
    FpgaTrunkV2CommandSet second{&layout};
};

using WriteList = std::vector<std::pair<uint8_t, uint8_t>>;

TEST_F(FpgaTrunkCommandSetTest, EachGenerationKeepsItsOwnBlockControlBits) {
    // Link 3 is framer 1 of block 1: block control register 0x1E.
    EXPECT_EQ(first.SetByPass(3, 1), FpgaSuccess);
    // The kept byte and the sent byte differ. The first generation sends 0x80 on top of what it
    // keeps: 0x40 goes out as 0xC0 and 0x60 as 0xE0.
    EXPECT_EQ(first.blockControl[3], 0x40);
    EXPECT_EQ(first.SetImpedance(3, 3), FpgaSuccess);
    EXPECT_EQ(first.blockControl[3], 0x60);
    EXPECT_EQ(first.GetByPass(3), 1);
    EXPECT_EQ(Writes(), (WriteList{{0x1E, 0xC0}, {0x1E, 0xE0}}));
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x49, 0x1E, 0xC0, 0x00, 0x00}));

    EXPECT_EQ(second.SetByPass(3, 1), FpgaSuccess);
    // Here the extra bit depends on the command: the by-pass adds 0x20 (0x10 goes out as 0x30) and
    // the impedance adds 0x04 (0x13 goes out as 0x17).
    EXPECT_EQ(second.blockControl[3], 0x10);
    EXPECT_EQ(second.SetImpedance(3, 1), FpgaSuccess);
    EXPECT_EQ(second.blockControl[3], 0x13);
    EXPECT_EQ(Writes(), (WriteList{{0x1E, 0x30}, {0x1E, 0x17}}));
    // Impedance pairs per type, and the by-pass off again.
    const std::pair<int, uint8_t> impedances[] = {{2, 0x11}, {3, 0x12}, {9, 0x10}, {1, 0x13}};
    for (const auto& [type, stored] : impedances) {
        second.SetImpedance(3, type);
        EXPECT_EQ(second.blockControl[3], stored) << type;
    }
    second.SetByPass(3, 0);
    EXPECT_EQ(second.GetByPass(3), 0);
    second.SetByPass(3, 7);
    EXPECT_EQ(second.blockControl[3], 0x03) << "another value leaves the bit";
    EXPECT_EQ(first.blockControl[2], 0) << "each link keeps its own copy";
    // Links 2 and 3 share block register 0x1E, but the byte sent for link 2 is built from its own
    // copy, still 0, so nothing of link 3's 0x60 appears in it.
    first.SetLinkControlBit(2, 1);
    EXPECT_EQ(Writes().back(), std::make_pair(uint8_t(0x1E), uint8_t(0x03)));
}

TEST_F(FpgaTrunkCommandSetTest, LineAndClockModesGoToTheFramerControlRegister) {
    // Link 2 is framer 0 of block 1: framer control register 0x14.
    const std::pair<int, uint8_t> modes[] = {{2, 0xF0}, {0, 0xA0}, {7, 0xA0}, {1, 0xB0}};
    for (const auto& [mode, sent] : modes) {
        first.SetLineMode(2, mode);
        EXPECT_EQ(Writes(), (WriteList{{0x14, sent}})) << mode;
    }
    // The clock calls change the low four bits and keep the line mode above them, and bits set by
    // one call stay for the next: 0xBC, then 0xBE. The value 5 changes nothing, yet the byte is
    // sent again.
    first.SetClockMode(2, 0, 1);
    first.SetClockMode(2, 1, 0);
    first.SetClockMode(2, 1, 5);
    first.SetClockMode(2, 0, 0);
    EXPECT_EQ(Writes(), (WriteList{{0x14, 0xBC}, {0x14, 0xBE}, {0x14, 0xBE}, {0x14, 0xBA}}));
    EXPECT_EQ(first.SetLineMode(6, 1), FpgaUnknownError) << "trunks have six links";
    EXPECT_TRUE(Writes().empty());
}

TEST_F(FpgaTrunkCommandSetTest, TheCpldTellsWhetherALinkHasItsByPassRelay) {
    // The generations judge different bits. Link 2 reads CPLD address 0x1C, where 0x30 means a
    // relay to the first generation and none to the second. Links 0 and 1 read 0x0C, where 0x04 is
    // a relay on link 1 for the second generation.
    trunk.cpld[0x1C] = 0x30;
    trunk.cpld[0x0C] = 0x04;
    EXPECT_TRUE(first.HasByPassRelay(2));
    EXPECT_FALSE(first.HasByPassRelay(0)) << "no presence bits";
    EXPECT_FALSE(second.HasByPassRelay(2));
    EXPECT_TRUE(second.HasByPassRelay(1));
    EXPECT_EQ(nodes.bursts[0], (Bytes{0xC1, 0x1C, 0x00, 0x00, 0x89, 0xCC, 0x00, 0x00}));
    const size_t bursts = nodes.bursts.size();
    // The limit here is the board's LinkCount of 4, so links 0 to 3 are read and link 4 gives 0
    // without a transfer. The line mode command above has the fixed limit of six instead.
    EXPECT_EQ(first.ReadCpld(4), 0);
    EXPECT_EQ(nodes.bursts.size(), bursts) << "a link the board does not have";
}

TEST_F(FpgaTrunkCommandSetTest, InitializingTheLinksSetsEveryControlByte) {
    // With one link, only block register 0x0E and framer register 0x04 are written, which keeps
    // the order of the steps readable.
    SystemInfo::Ref().LinkCount = 1;
    first.InitializeLinks();
    EXPECT_EQ(
        Writes(),
        (WriteList{
            {0x0E, 0xC0}, {0x0E, 0x42}, {0x04, 0xF0}, {0x0E, 0xF0}, {0x04, 0xF3}, {0x04, 0xFF}}));
    // The second generation needs five writes where the first needs six, having no counterpart to
    // the 0x42 write. Its impedance byte 0x17 still contains the by-pass bit 0x10 set two writes
    // earlier.
    second.InitializeLinks();
    EXPECT_EQ(Writes(),
              (WriteList{{0x0E, 0x30}, {0x04, 0xF0}, {0x0E, 0x17}, {0x04, 0xF3}, {0x04, 0xFF}}));
    // Six registers at five bytes each make one 30-byte burst. It reaches all six links although
    // LinkCount is 1, and it goes past the kept bytes, so the next framer command on a link builds
    // on its old copy.
    first.PresetAllLinesHigh();
    EXPECT_EQ(nodes.bursts.back().size(), 30u);
    EXPECT_EQ(
        Writes(),
        (WriteList{
            {0x04, 0xF0}, {0x05, 0xF0}, {0x14, 0xF0}, {0x15, 0xF0}, {0x24, 0xF0}, {0x25, 0xF0}}));
    EXPECT_EQ(first.framerControl[1], 0) << "the shadows stay";
}

TEST_F(FpgaTrunkCommandSetTest, SecondGenerationClockInterruptAndStatusCommands) {
    // The link is sent as a bit mask: link 5 is 1 << 5 = 0x20. ResetClockSelection below sends
    // 0x01, the bit of link 0. Link 6 is out of range and sends nothing.
    EXPECT_EQ(second.SelectClockLink(5), FpgaSuccess);
    const size_t bursts = nodes.bursts.size();
    second.SelectClockLink(6);
    EXPECT_EQ(nodes.bursts.size(), bursts);
    second.SetClockRegisters(1, 0x11);
    second.InitFramerInterrupts();
    second.ResetClockSelection();
    EXPECT_EQ(nodes.bursts, (std::vector<Bytes>{{0x0D, 0x20},
                                                {0x0E, 0x11, 0x0E, 0x01},
                                                {0x1E, 0x03, 0x20, 0x66, 0x66, 0x0E, 0x03},
                                                {0x0D, 0x01, 0x0E, 0x11, 0x0E, 0x00}}));
    EXPECT_EQ(trunk.clockSelections, (Bytes{0x20, 0x01}));
    EXPECT_EQ(trunk.framerControlBytes, (Bytes{0x11, 0x01, 0x03, 0x11, 0x00}));
    // These are the three bytes 0x20 0x66 0x66 that InitFramerInterrupts wrote, first byte
    // highest.
    EXPECT_EQ(second.ReadFramerInterrupts(), 0x206666u);
    trunk.pllStatus = 0x50;
    // The simulated status counts up with each read, so two reads of an unchanged PLL still
    // differ: 0x51, then 0x52.
    EXPECT_EQ(second.ReadFramerStatus(), 0x51);
    EXPECT_EQ(second.ReadFramerStatus(), 0x52) << "the lock counter moves";
}

TEST_F(FpgaTrunkCommandSetTest, HdlcFramesEnterTheTransmitFifoAndReceivedBytesComeOut) {
    std::vector<uint8_t> a(200, 0x7E), b(100, 0x55);
    FpgaHdlcPiece small[] = {{b.data(), 40}, {a.data(), 4}};
    // FpgaHdlcGet is the sending direction: it takes the bytes from the pieces and puts them in
    // the transmit FIFO. FpgaHdlcPut below fills the pieces with received bytes.
    EXPECT_EQ(FpgaHdlcGet(1, small, 2), FpgaSuccess);
    const Bytes sent = soc::KSoc::Get().mcasp.Sent(0);
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3), (Bytes{0x5F, 0x10, 44}))
        << "the count byte is the pieces' total";
    ASSERT_EQ(trunk.transmitFifo[1].size(), 44u);
    // Index 39 is the last byte of the first piece and 40 the first of the second, so the pieces
    // are joined in order without a gap.
    EXPECT_EQ(trunk.transmitFifo[1][39], 0x55);
    EXPECT_EQ(trunk.transmitFifo[1][40], 0x7E);
    EXPECT_EQ(second.ReadHdlcTxStatus(1), 44) << "the transmit FIFO's fill level";

    trunk.received[2] = {1, 2, 3, 4, 5};
    EXPECT_EQ(second.ReadHdlcRxStatus(2), 5);
    uint8_t head[2] = {0xCC, 0xCC}, tail[3] = {0xCC, 0xCC, 0xCC};
    // The five received bytes are spread over the pieces in order, two and then three, and reading
    // them empties the FIFO.
    FpgaHdlcPiece into[] = {{head, 2}, {tail, 3}};
    EXPECT_EQ(FpgaHdlcPut(2, into, 2), FpgaSuccess);
    EXPECT_EQ(Bytes(head, head + 2), (Bytes{1, 2}));
    EXPECT_EQ(Bytes(tail, tail + 3), (Bytes{3, 4, 5}));
    EXPECT_EQ(second.ReadHdlcRxStatus(2), 0);
}

// Beyond the driver's vector (pieces) or the header's one-byte count.
TEST_F(FpgaTrunkCommandSetTest, HdlcTransfersBeyondTheDriversLimitsOrTheCountAreRefusedUnsent) {
    std::vector<uint8_t> data(300, 0x11);
    FpgaHdlcPiece over[] = {{data.data(), 200}, {data.data() + 200, 100}};
    // Cut to one byte, 300 would be announced as 44, so the total over all pieces is checked
    // before anything is sent.
    EXPECT_EQ(FpgaHdlcGet(0, over, 2), FpgaTransferDataError) << "300 bytes for one count";
    FpgaHdlcPiece justOver[] = {{data.data(), 256}};
    EXPECT_EQ(FpgaHdlcPut(0, justOver, 1), FpgaTransferDataError) << "256 bytes for one count";
    // The header takes a piece of its own, so 31 data pieces exceed the limit although they hold
    // just 31 bytes.
    std::vector<FpgaHdlcPiece> many(31, FpgaHdlcPiece{data.data(), 1});
    EXPECT_EQ(FpgaHdlcPut(0, many.data(), 31), FpgaTransferDataError)
        << "32 pieces with the header";
    EXPECT_TRUE(trunk.transmitFifo[0].empty());
    // data still holding 0x11 throughout shows that the refused receives did not write into the
    // caller's buffer.
    EXPECT_EQ(std::count(data.begin(), data.end(), 0x11), 300) << "nothing exchanged";
    EXPECT_TRUE(soc::KSoc::Get().mcasp.Sent(0).empty()) << "nothing sent";
    EXPECT_TRUE(fpga.ProtocolErrors().empty());
    // 255 is the largest total the count can hold, so the limit is tested from both sides.
    std::vector<uint8_t> idle(255, 0x00);
    FpgaHdlcPiece fits[] = {{idle.data(), 255}};
    EXPECT_EQ(FpgaHdlcGet(0, fits, 1), FpgaSuccess) << "255 bytes fit the count";
    EXPECT_EQ(trunk.transmitFifo[0].size(), 255u);
}

TEST_F(FpgaTrunkCommandSetTest, ADirectReadLogsItsCollisionAndStillReturnsTheValue) {
    trunk.Framer(first.FramerAddress(1)).registers[0x25] = 0x6D;
    // A nonzero collision answer is logged with its value, but the read goes on and returns the
    // register. It is set back to 0 below so that the later reads run without a collision.
    fpga.SetCollisionAnswer(0x07);
    EXPECT_EQ(first.ReadRegister(1, 0x25), 0x6D);
    const std::vector<std::string> lines = FpgaLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "colisao! [7]"), 1);
    fpga.SetCollisionAnswer(0);
    // The identification is held apart from the framer's register array and answers reads of 0x3F.
    trunk.Framer(first.FramerAddress(1)).identification = 0x9A;
    EXPECT_EQ(first.ReadRegister(1, 0x3F), 0x9A);
    const uint8_t f = first.FramerAddress(1);
    const uint8_t write[] = {0x69, f, 0x00, 0x03, 0x69, f, 0x1F, 0x00};
    EXPECT_EQ(FpgaSendCommand(sizeof write, write, false), FpgaSuccess);
    EXPECT_EQ(first.ReadRegister(1, 0x3F), 0x9A) << "the identification cannot be written";
}

TEST_F(FpgaTrunkCommandSetTest, TrunkChannelsMeetTheirCancellerOrTheDsp) {
    first.ConnectLink(1);
    auto entries = [this] {
        std::map<int, std::pair<int, int>> routes;
        for (int dst = 0; dst < 4096; ++dst)
            if (fpga.Switch(uint16_t(dst)).written)
                routes[dst] = {fpga.Switch(uint16_t(dst)).codec, fpga.Switch(uint16_t(dst)).source};
        return routes;
    };
    auto routes = entries();
    // 30 channels with two entries each. The first generation joins the line to the canceller
    // side, where link 1 starts 64 timeslots after 1024 and 1536.
    EXPECT_EQ(routes.size(), 60u);
    const int t = layout.TdmChanToTS(0, 1, 4);
    EXPECT_EQ(routes.at(1024 + 64 + 4), std::make_pair(0, t));
    EXPECT_EQ(routes.at(t), std::make_pair(0, 1536 + 64 + 4));
    fpga.Reset();
    KEmbeddedBoard::TType = 2;
    // On T1, channel 3 of link 0 is timeslot 4, and codecs 7 and 6 convert to the canceller's
    // coding and back.
    first.ConnectChannel(0, 3, 3);
    EXPECT_EQ(entries(),
              (std::map<int, std::pair<int, int>>{{1024 + 3, {7, 4}}, {4, {6, 1536 + 3}}}));
    fpga.Reset();
    second.ConnectAllLinks();
    routes = entries();
    // Four links of 24 channels with two entries each. The second generation goes straight to the
    // DSP, where link 2 starts at 512 + 2 * 24.
    EXPECT_EQ(routes.size(), 4u * 24 * 2);
    EXPECT_EQ(routes.at(512 + 48 + 5), std::make_pair(2, layout.TdmChanToTS(0, 2, 5)));
    EXPECT_EQ(routes.at(layout.TdmChanToTS(0, 2, 5)), std::make_pair(3, 512 + 48 + 5));
}

TEST_F(FpgaTrunkCommandSetTest, TheBoardsTrunkGenerationChoosesTheSet) {
    SystemInfo::Ref().BaseBoard = 3;
    // The command sets need a hardware set; one is created only if an earlier test has not left
    // one in the global.
    if (!KEmbeddedBoard::Hardware)
        CreateHardwareSet();
    SystemInfo::Ref().TrunkVersion = 1;
    // Ref() looks at TrunkVersion on each call and returns a reference to the base type, so the
    // cast is what reveals the set chosen.
    FpgaTrunkCommandSet& one = FpgaTrunkV2CommandSet::Ref();
    EXPECT_EQ(dynamic_cast<FpgaTrunkV2CommandSet*>(&one), nullptr);
    SystemInfo::Ref().TrunkVersion = 2;
    FpgaTrunkCommandSet& two = FpgaTrunkV2CommandSet::Ref();
    EXPECT_NE(dynamic_cast<FpgaTrunkV2CommandSet*>(&two), nullptr);
    SystemInfo::Ref().TrunkVersion = 0;
    // Version 0 is treated like 1. The equal address shows that the first set was kept while
    // version 2 was in use, not built anew.
    EXPECT_EQ(&FpgaTrunkV2CommandSet::Ref(), &one);
}

}  // namespace
}  // namespace board::test
