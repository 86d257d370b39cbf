// The voice-path command sets (MPI commands, register and RAM access of the
// line chips) and the three echo-canceller paths, on the analog chip,
// control register, mailbox and framer bus stand-ins.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/FpgaVecTexasSlot.h"
#include "board/Arch/DaVinci/FpgaVecZarlinkE1.h"
#include "board/Arch/DaVinci/FpgaVecZarlinkFXO.h"
#include "board/Arch/DaVinci/FpgaVoicePathCommandSet.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxVoicePath.h"

namespace board::test {
namespace {

// Line l on chip l; FXO lines 0 to 7 have the canceller of slot 1 (chip 13).
class KLineLayout : public KTestLayout {
public:
    // Types other than 0 map a device straight to a chip number of one byte, so device 255 reaches
    // chip 0xFF. Type 0 keeps the base layout's answer.
    int SubDeviceAddrOf(int type, int device) override {
        return type == 0 ? KTestLayout::SubDeviceAddrOf(type, device) : device & 0xFF;
    }
    // Integer division puts two groups on a slot, counted from 1: group 3 gives 3 / 2 + 1 = 2.
    int SlotAddrOfVec(int type, int group) override { return type == 1 ? 13 : group / 2 + 1; }
};

class FpgaVoicePathTest : public KFpgaTest {
protected:
    FpgaVoicePathTest() {
        control.Attach(fpga);
        analog.Attach(fpga);
        mailbox.Attach(fpga);
    }
    ~FpgaVoicePathTest() override { EXPECT_EQ(analog.faults, std::vector<std::string>{}); }
    size_t Sleeps() const {
        const std::vector<std::string> journal = modules.Journal();
        return size_t(std::count(journal.begin(), journal.end(), "sleep 100"));
    }

    obxsim::KObxControl control;
    obxsim::KObxAnalog analog{control};
    obxsim::KObxMailbox mailbox;
    KLineLayout layout;
    FpgaFxsCommandSet fxs{&layout};
    FpgaFxoCommandSet fxo{&layout};
    FpgaFxoHiCommandSet fxoHi{&layout};
};

// [2C c b] and its ten idle bytes.
Bytes Written(uint8_t chip, uint8_t byte) {
    Bytes bytes = {0x2C, chip, byte};
    bytes.resize(13, 0x00);
    return bytes;
}

// The first call sends five bytes, 4A 01 40 12 34, where 4A 01 is the channel enable, and they
// must leave as one burst of 5 * 13 = 65 bytes. Command 0x4B goes out bare although the call
// passes 0x02.
TEST_F(FpgaVoicePathTest, MpiCommandsCarryTheirChannelEnableAndDataInOneTransfer) {
    obxsim::KObxAnalog::KSerialChip& chip = analog.Mpi(3);
    uint8_t data[2] = {0x12, 0x34};
    fxs.MpiCommand(3, 0x01, 0x40, 2, data);
    fxs.MpiCommand(3, 0x02, 0x4B, 0, nullptr);
    EXPECT_EQ(chip.written, (Bytes{0x4A, 0x01, 0x40, 0x12, 0x34, 0x4B}));
    ASSERT_EQ(nodes.bursts.size(), 2u);
    EXPECT_EQ(nodes.bursts[0].size(), 5u * 13);
    EXPECT_EQ(nodes.bursts[1], Written(3, 0x4B)) << "0x4B has no channel enable";

    Bytes replies(16);
    for (size_t i = 0; i < replies.size(); ++i)
        replies[i] = uint8_t(0xA0 + i);
    chip.replies.assign(replies.begin(), replies.end());
    uint8_t read[16] = {};
    fxs.MpiCommand(3, 0x01, 0x41, 16, read);
    EXPECT_EQ(Bytes(read, read + 16), replies);
    const Bytes& burst = nodes.bursts.back();
    // The three command bytes take 3 * 13 = 39 bytes and a reply takes 15 more, so the last byte
    // of reply i is at 39 + 15 * i + 14 = 53 + 15 * i, ending at 278. ASSERT stops the test before
    // a shorter burst is indexed out of range.
    ASSERT_EQ(burst.size(), 39u + 15 * 16);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(burst[53 + 15 * i], 0xCC) << i;
    EXPECT_EQ(burst.size() - 1, 278u);
}

// An access is the control byte, the register number and the value, in separate bursts. The
// indexes below rely on that: bursts 0 to 2 are the first write, 3 to 5 its read, and the fxoHi
// write starts at 6 and its read at 9.
TEST_F(FpgaVoicePathTest, RegistersAreThreeTransfersWithTheirControlByte) {
    obxsim::KObxAnalog::KRegisterChip& all = analog.Registers(0xFF);
    fxo.WriteRegister(255, 0x21, 0x5A);
    EXPECT_EQ(nodes.bursts,
              (std::vector<Bytes>{Written(0xFF, 0xA0), Written(0xFF, 0x21), Written(0xFF, 0x5A)}));
    EXPECT_EQ(fxo.ReadRegister(255, 0x21), 0x5A);
    EXPECT_EQ(nodes.bursts[3], Written(0xFF, 0xE0));
    Bytes read = {0xA4, 0xFF, 0x00};
    read.resize(13, 0x00);
    read.insert(read.end(), {0x8C, 0xCC});
    EXPECT_EQ(nodes.bursts[5], read);
    obxsim::KObxAnalog::KRegisterChip& line = analog.Registers(6);
    fxoHi.WriteRegister(6, 0x10, 0x77);
    EXPECT_EQ(nodes.bursts[6], Written(6, 0x20));
    EXPECT_EQ(line.registers[0x10], 0x77);
    EXPECT_EQ(fxoHi.ReadRegister(6, 0x10), 0x77);
    EXPECT_EQ(nodes.bursts[9], Written(6, 0x60));
    EXPECT_EQ(all.registers[0x10], 0) << "each chip its own registers";
}

TEST_F(FpgaVoicePathTest, RamWordsGoThroughRegistersFiveToNine) {
    obxsim::KObxAnalog::KRegisterChip& chip = analog.Registers(2);
    fxo.WriteRam(2, 427, 1193046);
    // 427 is 0x1AB and 1193046 is 0x123456. The word is shifted left by three, giving 0x91A2B0,
    // and goes low byte first into registers 6 to 9. The upper address bits go to register 5
    // first, 1 << 5 = 0x20, and the low address byte 0xAB comes last, once the data is in place.
    EXPECT_EQ(chip.writes, (std::vector<std::pair<int, uint8_t>>{
                               {5, 0x20}, {6, 0xB0}, {7, 0xA2}, {8, 0x91}, {9, 0x00}, {5, 0xAB}}));
    EXPECT_EQ(chip.ram[427], 1193046u);
    // The write left 0xB0 and 0xA2 in these registers. With them cleared, the word read back has
    // to come from the chip's RAM and not from leftovers.
    chip.registers[6] = chip.registers[7] = 0;
    EXPECT_EQ(fxo.ReadRam(2, 427), 1193046u);
    fxo.WriteRam(2, 0x7FF, 0x1FFFFFFF);
    EXPECT_EQ(fxo.ReadRam(2, 0x7FF), 0x1FFFFFFFu) << "all 29 bits";
    EXPECT_EQ(fxo.ReadRam(2, 5), 0u);
    EXPECT_EQ(Sleeps(), 0u);
}

TEST_F(FpgaVoicePathTest, AStuckBusyBitCostsTenPausesAndTheAccessGoesOn) {
    obxsim::KObxAnalog::KRegisterChip& chip = analog.Registers(4);
    chip.busyStuck = true;
    const uint64_t start = TestClock().NowMs();
    fxo.WriteRam(4, 0x10, 0x1234);
    EXPECT_EQ(Sleeps(), 10u);
    EXPECT_EQ(TestClock().NowMs() - start, 1000u);
    EXPECT_EQ(chip.busyReads, 10) << "no read after the tenth pause";
    EXPECT_EQ(chip.ram[0x10], 0x1234u) << "written all the same";
    // A read shares its ten pauses between its two waits.
    modules.ClearJournal();
    EXPECT_EQ(fxo.ReadRam(4, 0x10), 0x1234u);
    EXPECT_EQ(Sleeps(), 10u);
}

TEST_F(FpgaVoicePathTest, LineRoutesAndTheFxoHiModules) {
    layout.lines[1] = 2;
    layout.lines[2] = 2;
    fxs.SwitchLinesToVec();
    fxs.SwitchVecToDsp();
    EXPECT_EQ(fpga.Switch(2021), (obxsim::KObxFpgaCore::KSwitchEntry{3, 321, true}));
    EXPECT_EQ(fpga.Switch(321), (obxsim::KObxFpgaCore::KSwitchEntry{2, 2121, true}));
    EXPECT_EQ(fpga.Switch(512 + 68 + 1), (obxsim::KObxFpgaCore::KSwitchEntry{2, 2021, true}));
    EXPECT_EQ(fpga.Switch(2121), (obxsim::KObxFpgaCore::KSwitchEntry{3, 512 + 68 + 1, true}));
    fpga.Reset();
    fxs.SwitchLinesToDsp();
    EXPECT_EQ(fpga.Switch(320), (obxsim::KObxFpgaCore::KSwitchEntry{0, 580, true}));
    fxoHi.SwitchLinesToDsp();
    EXPECT_EQ(fpga.Switch(576 + 1), (obxsim::KObxFpgaCore::KSwitchEntry{2, 311, true}));
    EXPECT_EQ(fpga.Switch(311), (obxsim::KObxFpgaCore::KSwitchEntry{3, 577, true}));
    // The eight control writes share one burst, and 0x80 to 0x83 are set to 1 before 0x00 to 0x03
    // are set to 0.
    fxoHi.InitModules();
    EXPECT_EQ(nodes.bursts.back(),
              (Bytes{0x28, 0x80, 0x01, 0x28, 0x81, 0x01, 0x28, 0x82, 0x01, 0x28, 0x83, 0x01,
                     0x28, 0x00, 0x00, 0x28, 0x01, 0x00, 0x28, 0x02, 0x00, 0x28, 0x03, 0x00}));
    EXPECT_EQ(control.Value(0x83), 1);
    EXPECT_EQ(control.Value(0x03), 0);
}

TEST_F(FpgaVoicePathTest, TheE1CancellerSitsOnTheFramerBusBehindItsPage) {
    FpgaVecZarlinkE1 e1(&layout);
    // Link 3: canceller slot 2, framer 1.
    const uint8_t a = e1.CancellerAddress(3);
    EXPECT_EQ(a, 0x29);
    // The channel address is split at five bits: 0x123 becomes page 9, the second byte, and offset
    // 3, the fifth. The read of 0x7FF splits into 0x3F and 0x1F in the same way.
    e1.MapChannel(3, 0x123, 0x55);
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x09, 0x09, 0x69, a, 0x03, 0x55, 0x00, 0x00}));
    EXPECT_EQ(trunk.cancellers[a][0x123], 0x55);
    trunk.cancellers[a][0x7FF] = 0x3C;
    EXPECT_EQ(e1.ReadChannel(3, 0x7FF), 0x3C);
    EXPECT_EQ(nodes.bursts[1], (Bytes{0x09, 0x3F, 0xE1, a, 0x1F, 0x00, 0x00, 0x00, 0x89, 0xCC}));
    // The read before this one left page 0x3F selected, so the right value here shows that a read
    // sets its own page.
    EXPECT_EQ(e1.ReadChannel(3, 0x123), 0x55);
}

TEST_F(FpgaVoicePathTest, TheFxoCancellerTakesItsBytesInsideItsChipSelect) {
    FpgaVecZarlinkFXO canceller(&layout);
    obxsim::KObxAnalog::KSerialChip& chip = analog.Canceller(13);
    canceller.SelectModule(5);
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x28, 0x92, 0x01}));
    // A count of 3 takes the low three bytes, the highest of them first, so 0x11 is dropped. The
    // 0x92 entry among the control writes is from SelectModule; the select at 0x12 falls and rises
    // for this write.
    canceller.WriteRegisters(5, 3, 0x11223344);
    EXPECT_EQ(chip.written, (Bytes{0xB4, 0x22, 0x33, 0x44}));
    EXPECT_EQ(control.writes,
              (std::vector<std::pair<uint8_t, uint8_t>>{{0x92, 0x01}, {0x12, 0x00}, {0x12, 0x01}}));
    chip.written.clear();
    // The first byte clocked back, 0xEE, is discarded, so a read needs one byte more than its
    // count: three here for the two bytes of 0xABCD.
    chip.replies = {0xEE, 0xAB, 0xCD};
    EXPECT_EQ(canceller.ReadRegisters(5, 2), 0xABCDu);
    EXPECT_EQ(chip.written, (Bytes{0x8B}));
    EXPECT_TRUE(chip.replies.empty()) << "three bytes clocked";
    chip.replies = {0xEE, 0x12, 0x34};
    EXPECT_EQ(canceller.ReadRegister(5), 0x1234);
    chip.replies = {0xEE, 1, 2, 3, 4};
    EXPECT_EQ(canceller.ReadRegisters(5, 4), 0x01020304u);
    chip.written.clear();
    canceller.WriteRegister(5, 0xBEEF);
    canceller.SetAddress(5, 0x1F3);
    canceller.WriteRegisters(5, 9, 0x11223344);
    EXPECT_EQ(chip.written, (Bytes{0xAA, 0xBE, 0xEF, 0xA9, 0x01, 0xF3, 0xA4, 0x44}));
    EXPECT_EQ(control.Value(0x12), 0x01) << "deselected after each operation";
}

// PutWord returns the word it reads back within the same 45-byte burst: the high half goes to
// 0x85, the address with bit 7 set, the low half follows at byte 19 to 0x05, and the read starts
// at byte 40. PutWordNoCheck leaves the read out, sends 21 bytes and returns a status instead.
TEST_F(FpgaVoicePathTest, TheSlotCancellersMailboxTakesAWordInTwoHalves) {
    FpgaVecTexasSlot texas(&layout);
    EXPECT_EQ(texas.PutWord(0x05, 0xBEEF), 0xBEEF);
    Bytes expected = {0x2A, 0x85, 0xBE, 0xCC};
    expected.resize(19, 0x00);
    expected.insert(expected.end(), {0x2A, 0x05, 0xEF, 0xCC});
    expected.resize(40, 0x00);
    expected.insert(expected.end(), {0x8A, 0x00, 0x0A, 0x00, 0xCC});
    EXPECT_EQ(nodes.bursts[0], expected);
    EXPECT_EQ(mailbox.words[0x05], 0xBEEF);
    EXPECT_EQ(texas.PutWordNoCheck(0x06, 0x1234), FpgaSuccess);
    EXPECT_EQ(nodes.bursts[1].size(), 21u);
    EXPECT_EQ(mailbox.words[0x06], 0x1234);
}

}  // namespace
}  // namespace board::test
