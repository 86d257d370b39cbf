// The modular board's FPGA set-up on the simulated FPGA: the module kinds
// and power-up passes byte for byte, the trunk impedances and cancellers,
// the GSM units, the module pulse of a trunk's canceller retry, the debug
// dump, and the switch memory after the whole set-up of the worked example
// against a table written by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"
#include "board/Arch/DaVinci/tests/KModularTestSupport.h"
#include "board/Core/EchoCancellerManager.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxGsm.h"

namespace board::test {
namespace {

using Lines = std::vector<std::string>;

// A canceller whose devices from 1 up work; it counts what it was asked.
class KCountingCanceller : public EchoCancellerInterface {
public:
    void Initialize() override { ++starts; }
    void InitializeDevice(uint32_t device) override { devices.push_back(device); }
    int IsActive() override { return 1; }
    int IsDeviceActive(uint32_t device) override {
        // The three per-device questions are counted; IsActive and the whole-canceller timeslots
        // are not, so a count of zero speaks for the device path alone.
        ++questions;
        return device >= 1;
    }
    uint32_t SendTimeslot(uint32_t channel) override { return 1000 + channel; }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return 1100 + channel; }
    // Device and channel can be read back from the number: 2104 is device 1, channel 4 on the send
    // side, and 3104 the same on the receive side.
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override {
        ++questions;
        return 2000 + 100 * device + channel;
    }
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override {
        ++questions;
        return 3000 + 100 * device + channel;
    }
    int starts = 0, questions = 0;
    std::vector<uint32_t> devices;
};

class HardwareModularSetUpTest : public KFpgaTest {
protected:
    // These settings outlive a fixture and tests below change TrunkVersion, so the defaults are
    // set again here. A test that needs another version sets it before it calls Board.
    HardwareModularSetUpTest() {
        HardwareInit::NeverReboot = true;
        KEmbeddedBoard::TType = 1;
        control.Attach(fpga);
        gsm.Attach(fpga);
        SystemInfo& info = SystemInfo::Ref();
        info.FpgaType = 1;
        info.TrunkVersion = 2;
    }
    // The cancellers are locals of the test bodies and are gone by now, so the manager has to drop
    // its pointers before a later test can reach them.
    ~HardwareModularSetUpTest() override {
        EchoCancellerManager::Ref().Install(nullptr, nullptr, nullptr);
        EXPECT_EQ(gsm.faults, Lines{});
    }
    // The slots have to be described before the hardware set is created from them. Bursts and
    // journal are cleared last, so a test sees just the traffic of its own calls. A model of
    // another type makes the reference cast throw std::bad_cast.
    HardwareModular& Board(std::initializer_list<SlotInfo> slots) {
        DescribeSlots(slots);
        CreateHardwareSet();
        nodes.bursts.clear();
        modules.ClearJournal();
        return dynamic_cast<HardwareModular&>(*KEmbeddedBoard::Hardware);
    }
    // Finding the text at position 0 makes this a prefix test. Entries keep their duration, so a
    // comparison covers the number, length and order of the pauses.
    Lines Sleeps() const {
        Lines sleeps;
        for (const std::string& line : modules.Journal())
            if (line.rfind("sleep", 0) == 0)
                sleeps.push_back(line);
        return sleeps;
    }
    Lines Starting(const std::string& start) const {
        Lines found;
        for (const std::string& line : FpgaLines())
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }

    obxsim::KObxControl control;
    obxsim::KObxGsm gsm;
};

// A module is told as 0x08 and a byte with the slot in its high digit: FXS in slot 1 is 0x13, and
// the GSM module given as 6 in slot 2 is 0x25. Vendors 1 and 2 put 0x30 or 0x31 in front. Vendor 0
// has no such pair, and zeros fill the command to eight bytes.
TEST_F(HardwareModularSetUpTest, TheModulesAreToldInSlotOrderAfterTheAnalogVendor) {
    const std::pair<uint32_t, Bytes> cases[] = {
        {1, {0x08, 0x30, 0x08, 0x00, 0x08, 0x13, 0x08, 0x25}},
        {2, {0x08, 0x31, 0x08, 0x00, 0x08, 0x13, 0x08, 0x25}},
        {0, {0x08, 0x00, 0x08, 0x13, 0x08, 0x25, 0x00, 0x00}}};
    for (const auto& [vendor, command] : cases) {
        SystemInfo::Ref().EchoCancellerVendor = vendor;
        HardwareModular& board = Board({Slot(E1), Slot(Fxs), Slot(Gsm, 2, 6)});
        fpga.Reset();
        board.SendModuleKinds();
        EXPECT_EQ(nodes.bursts, std::vector<Bytes>{command}) << vendor;
    }
    EXPECT_EQ(fpga.ModuleKinds(), (std::vector<uint8_t>{0x00, 0x13, 0x25}));
    // An empty slot tells nothing but still counts.
    HardwareModular& board = Board({Slot(Fxo), Slot(Empty), Slot(Gsm, 2, 3)});
    // The GSM module is 0x21, slot 2, although just one module was told before it; counting the
    // told modules would have given 0x11.
    board.SendModuleKinds();
    EXPECT_EQ(nodes.bursts.back(), (Bytes{0x08, 0x02, 0x08, 0x21, 0, 0, 0, 0}));
}

// Addresses step by 0x10 a slot. The first pass sets 0x80 and 0x90, the second adds a 0 to 0x00
// and 0x10, and the third adds a 1, so these two go low and then high while the earlier writes are
// sent again in front. Three passes take two pauses.
TEST_F(HardwareModularSetUpTest, ThePowerUpPassesRepeatTheEarlierOnesAndWaitAfterTheLastTwo) {
    HardwareModular& analog = Board({Slot(Fxs), Slot(Fxo), Slot(Empty)});
    analog.PowerUpSlots();
    const Bytes first = {0x28, 0x80, 0x01, 0x28, 0x90, 0x01};
    Bytes second = first, third;
    second.insert(second.end(), {0x28, 0x00, 0x00, 0x28, 0x10, 0x00});
    third = second;
    third.insert(third.end(), {0x28, 0x00, 0x01, 0x28, 0x10, 0x01});
    EXPECT_EQ(nodes.bursts, (std::vector<Bytes>{first, second, third}));
    EXPECT_EQ(Sleeps(), (Lines{"sleep 100", "sleep 100"}));
    EXPECT_EQ(control.values[0x00], 0x01);
    EXPECT_EQ(control.values[0x90], 0x01);

    // Zarlink E1 modules (vendor 1) and GSM modules take no part.
    SystemInfo::Ref().TrunkVersion = 1;
    // The FXS module in slot 2 is the one left to power up, so the first pass is a single write to
    // 0x80 + 2 * 0x10 = 0xA0.
    HardwareModular& zarlink = Board({Slot(E1), Slot(Gsm), Slot(Fxs)});
    zarlink.PowerUpSlots();
    ASSERT_EQ(nodes.bursts.size(), 3u);
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x28, 0xA0, 0x01}));
    SystemInfo::Ref().TrunkVersion = 2;
    HardwareModular& texas = Board({Slot(E1Hi), Slot(E1), Slot(Empty)});
    texas.PowerUpSlots();
    ASSERT_EQ(nodes.bursts.size(), 3u);
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x28, 0x80, 0x01, 0x28, 0x90, 0x01}));

    HardwareModular& modems = Board({Slot(Gsm), Slot(Gsm), Slot(Gsm)});
    modems.PowerUpSlots();
    EXPECT_EQ(nodes.bursts, std::vector<Bytes>{});
    EXPECT_EQ(Sleeps(), Lines{});
}

TEST_F(HardwareModularSetUpTest, TrunkImpedancesFollowTheConnectorAndCancellersTheirDevices) {
    // Zarlink trunk modules: the first generation's command set.
    SystemInfo::Ref().TrunkVersion = 1;
    KCountingCanceller canceller;
    EchoCancellerManager::Ref().Install(&canceller, nullptr, nullptr);
    HardwareModular& board = Board({Slot(E1, 2, 0, 2), Slot(Fxs), Slot(Empty)});
    // Two links mean two devices, 0 and 1. Device 0 answers that it does not work, so trunk 0
    // keeps kNoVecTimeslot and is reported. Device 1 gives 2000 + 100 * 1 + 0 = 2100 and, on the
    // receive side, 3100 as the bases of trunk 1.
    board.ConfigureTrunks();
    // The first generation's impedance bits: 0x20 high, 0x10 low.
    FpgaTrunkCommandSet& trunks = FpgaTrunkV2CommandSet::Ref();
    EXPECT_EQ(trunks.blockControl[0] & 0x30, 0x20) << "RJ45: 120 ohms";
    EXPECT_EQ(trunks.blockControl[1] & 0x30, 0x20);
    EXPECT_EQ(canceller.devices, (std::vector<uint32_t>{0, 1}));
    const HardwareModular::KGroups groups = board.Groups();
    EXPECT_EQ(groups.trunk[0].vecSendBase, kNoVecTimeslot);
    EXPECT_EQ(groups.trunk[1].vecSendBase, 2100);
    EXPECT_EQ(groups.trunk[1].vecReceiveBase, 3100);
    EXPECT_EQ(Starting("there is no echo-canceller"),
              Lines{"there is no echo-canceller for trunk: 0"});
    // A rebuild forgets what the set-up found.
    board.BuildChannelMap(1);
    // The bases sit in the map that BuildChannelMap fills anew, so the trunk step has to come
    // after a rebuild, not before it.
    EXPECT_EQ(board.Groups().trunk[1].vecSendBase, kNoVecTimeslot);

    // E1-HI in slot 1: no impedance bit on both positions, no canceller
    // started or asked.
    KCountingCanceller untouched;
    EchoCancellerManager::Ref().Install(&untouched, nullptr, nullptr);
    HardwareModular& hi = Board({Slot(E1Hi), Slot(E1Hi), Slot(Empty)});
    hi.ConfigureTrunks();
    // The two E1-HI modules cover links 0 to 3. The mask 0x30 picks both impedance bits, so the
    // other bits of the control byte do not matter here.
    FpgaTrunkCommandSet& hiTrunks = FpgaTrunkV2CommandSet::Ref();
    for (int link = 0; link < 4; ++link)
        EXPECT_EQ(hiTrunks.blockControl[link] & 0x30, 0) << link;
    EXPECT_EQ(untouched.devices, std::vector<uint32_t>{});
    EXPECT_EQ(untouched.questions, 0);
}

TEST_F(HardwareModularSetUpTest, AnalogCancellersGiveTheirGroupsTheirBases) {
    KCountingCanceller canceller;
    EchoCancellerManager::Ref().Install(nullptr, &canceller, &canceller);
    HardwareModular& board = Board({Slot(Fxs), Slot(Fxo), Slot(Fxo)});
    board.ConfigureFxs();
    board.ConfigureFxo();
    EXPECT_EQ(canceller.starts, 1);
    EXPECT_EQ(canceller.devices, (std::vector<uint32_t>{0, 1}));
    const HardwareModular::KGroups groups = board.Groups();
    EXPECT_EQ(std::make_pair(groups.fxs[0].vecSendBase, groups.fxs[0].vecReceiveBase),
              std::make_pair(1000, 1100));
    EXPECT_EQ(groups.fxo[0].vecSendBase, kNoVecTimeslot) << "device 0 does not work";
    EXPECT_EQ(std::make_pair(groups.fxo[1].vecSendBase, groups.fxo[1].vecReceiveBase),
              std::make_pair(2104, 3104));
}

TEST_F(HardwareModularSetUpTest, EverySlotsUnitsAreFilledByItsModem) {
    HardwareModular& board = Board({Slot(Fxs), Slot(Gsm, 2, 5), Slot(Gsm, 2, 3)});
    board.ConfigureGsm();
    // There are two units a slot, so the pairs belong to slots 0, 1 and 2. The GSM module given as
    // 5 gets 0x0F; the FXS slot has no modem, yet its units are filled with 0xBF as well.
    const uint8_t fills[] = {0xBF, 0xBF, 0x0F, 0x0F, 0xBF, 0xBF};
    for (int unit = 0; unit < 6; ++unit)
        EXPECT_EQ(gsm.units[unit].registers[0x08], fills[unit]) << unit;
    ASSERT_EQ(nodes.bursts.size(), 3u);
    EXPECT_EQ(nodes.bursts[0], (Bytes{0x6B, 0x08, 0x00, 0xBF, 0x6B, 0x08, 0x01, 0xBF}));
}

TEST_F(HardwareModularSetUpTest, ATrunksModuleIsPulsedForItsCancellersRetry) {
    Board({Slot(E1), Slot(E1), Slot(E1)});
    SystemInfo::Ref().LinkCount = 6;
    KEmbeddedBoard::Hardware->BuildChannelMap(1);
    // Link 2 is the first link of the second module, 2 / 2 = slot 1, hence address 0x10. The
    // second burst repeats the 0 before it sets the 1. Link 6, one past the six links, must cause
    // no traffic.
    GetModularHardware(2);
    EXPECT_EQ(nodes.bursts,
              (std::vector<Bytes>{{0x28, 0x10, 0x00}, {0x28, 0x10, 0x00, 0x28, 0x10, 0x01}}));
    EXPECT_EQ(Sleeps(), Lines{"sleep 300"});
    nodes.bursts.clear();
    GetModularHardware(6);
    EXPECT_EQ(nodes.bursts, std::vector<Bytes>{});
    // The canceller's retry reaches the pulse through the hardware set.
    KEmbeddedBoard::Hardware->PrepareTrunkModule(2);
    EXPECT_EQ(nodes.bursts,
              (std::vector<Bytes>{{0x28, 0x10, 0x00}, {0x28, 0x10, 0x00, 0x28, 0x10, 0x01}}));
}

TEST_F(HardwareModularSetUpTest, TheWorkedExampleLeavesTheSwitchAsTheTableSays) {
    SystemInfo::Ref().EchoCancellerVendor = 1;
    TraceCommands();
    HardwareModular& board = Board({Slot(E1), Slot(Fxs), Slot(Gsm)});
    fpga.Reset();
    board.ConfigureFpga();
    EXPECT_EQ(nodes.bursts.front(), (Bytes{0x08, 0x30, 0x08, 0x00, 0x08, 0x13, 0x08, 0x21}));
    EXPECT_EQ(nodes.bursts.back(), (Bytes{0x4D, 0x00, 0xEF, 0x4D, 0x80, 0xF2}));
    // TS is in hex: 0x020 is 32, 0x040 is 64 and 0x1C4 is 452. VS and VR stay at 0xFFF because no
    // canceller is installed. MIN and MAX leave no gap: 2 * 30 trunk channels, 8 FXS and 2 GSM
    // make 70.
    EXPECT_EQ(
        Starting("TRKG"),
        (Lines{"TRKG 000: CFG=true SI=000 CC=030 TS=0x000 VS=0xFFF VR=0xFFF MIN=000 MAX=029",
               "TRKG 001: CFG=true SI=000 CC=030 TS=0x020 VS=0xFFF VR=0xFFF MIN=030 MAX=059"}));
    EXPECT_EQ(Starting("FXSG"),
              Lines{"FXSG 000: CFG=true SI=001 CC=008 TS=0x040 VS=0xFFF VR=0xFFF MIN=060 MAX=067"});
    EXPECT_EQ(Starting("GSMG"),
              Lines{"GSMG 000: CFG=true SI=002 CC=002 TS=0x1C4 VS=0xFFF VR=0xFFF MIN=068 MAX=069"});
    EXPECT_EQ(Starting("FXOG"), Lines{});
    EXPECT_EQ(Starting("there is no echo-canceller"),
              (Lines{"there is no echo-canceller for trunk: 0",
                     "there is no echo-canceller for trunk: 1"}));

    // destination -> (codec, source). CPU channel i sits on 768 + (i XOR 3)
    // above 64 channels, its DSP side on 632 + i; the lines' DSP channels
    // start at 512 + their first CPU channel.
    std::map<int, std::pair<int, int>> expected = {
        {572, {0, 64}}, {64, {0, 572}},  {573, {0, 65}},  {65, {0, 573}},  {574, {0, 66}},
        {66, {0, 574}}, {575, {0, 67}},  {67, {0, 575}},  {576, {0, 68}},  {68, {0, 576}},
        {577, {0, 69}}, {69, {0, 577}},  {578, {0, 70}},  {70, {0, 578}},  {579, {0, 71}},
        {71, {0, 579}}, {580, {0, 452}}, {452, {0, 580}}, {581, {0, 453}}, {453, {0, 581}}};
    // This adds 140 entries to the 20 above. XOR 3 reverses the order within a block of four:
    // channel 0 sits at 771 and channel 3 at 768. The last block is half full, so channels 68 and
    // 69 land on 839 and 838, while 836 and 837 must stay unwritten.
    for (int i = 0; i < 70; ++i) {
        expected[632 + i] = {2, 768 + (i ^ 3)};
        expected[768 + (i ^ 3)] = {3, 632 + i};
    }
    // Collecting what was written, and not just looking up the expected slots, makes a stray route
    // fail the comparison as well as a missing one.
    std::map<int, std::pair<int, int>> written;
    for (int t = 0; t < int(obxsim::KObxFpgaCore::kTimeslots); ++t) {
        const obxsim::KObxFpgaCore::KSwitchEntry entry = fpga.Switch(uint16_t(t));
        if (entry.written)
            written[t] = {entry.codec, entry.source};
    }
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace board::test
