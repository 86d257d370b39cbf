// The modular board's slot layout: the supported module combinations, the
// trunk placement rules, the channel groups and their numbering, the
// address and timeslot questions, the bitstream choice and the refusals.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "board/Arch/DaVinci/HardwareModular.h"
#include "board/Arch/DaVinci/SlotLayout.h"
#include "board/Arch/DaVinci/tests/KModularTestSupport.h"
#include "board/Core/EchoCancellerManager.h"
#include "board/Core/tests/KBoardTestSupport.h"

namespace board::test {
namespace {

using KTypeError = KTemplateException<KInterfaceTypeError>;

class HardwareModularTest : public KBoardTest {
protected:
    HardwareModularTest() {
        HardwareInit::NeverReboot = true;
        KEmbeddedBoard::TType = 1;
        SystemInfo::Ref().FpgaType = 1;
        SystemInfo::Ref().TrunkVersion = 2;
    }
    // One test sets the static TType to 2, and an installed canceller is a local of its test. Both
    // are undone here, or they would reach the next test.
    ~HardwareModularTest() override {
        KEmbeddedBoard::TType = 1;
        EchoCancellerManager::Ref().Install(nullptr, nullptr, nullptr);
    }
    // The model is built directly, without the hardware set, and the test owns it. The constructor
    // takes no arguments, so the slots have to be described first.
    static std::unique_ptr<HardwareModular> Board(std::initializer_list<SlotInfo> slots) {
        DescribeSlots(slots);
        return std::make_unique<HardwareModular>();
    }
    // The fatal start-up error of building the model, "" when none.
    static std::string Refusal(std::initializer_list<SlotInfo> slots) {
        try {
            Board(slots);
        } catch (const KTemplateException<KRivizEmbeddedError>& fatal) {
            return fatal.what();
        }
        return "";
    }
    template <typename Call>
    static std::string Thrown(Call call) {
        // A call that wrongly succeeds returns the closing text and shows up as a plain mismatch.
        // Exceptions of another type pass through and fail the test.
        try {
            call();
        } catch (const KTypeError& error) {
            return error.what();
        }
        return "nothing thrown";
    }
};

// The leading 1 marks the group as configured, and the last channel is inclusive: Group(0, 30, 32,
// 30) covers 30 to 59. Both canceller bases are unset, so this fits boards built with no canceller
// installed.
ModuleGroup Group(int slot, int channels, int ts, int first) {
    return {1, slot, channels, ts, kNoVecTimeslot, kNoVecTimeslot, first, first + channels - 1};
}

// The order of the modules counts: trunk/FXS/GSM is accepted and FXS/trunk/FXO is not. A list that
// ends early passes if its modules fit, as FXS alone does. A combination added to the table also
// changes the sum of 16.
TEST_F(HardwareModularTest, TheLayoutTableHoldsTheSupportedCombinations) {
    const SupportedLayouts table;
    int marks = 0;
    for (uint8_t mark : table.marks)
        marks += mark;
    EXPECT_EQ(marks, 16);
    struct Case {
        // The arrays behind these lists live as long as the cases array that is initialised with
        // them. A Case copied out of this scope would refer to dead storage.
        std::initializer_list<SlotInfo> slots;
        int supported;
        const char* name;
    };
    const Case cases[] = {
        {{Slot(E1), Slot(E1), Slot(E1)}, 1, "trunk/trunk/trunk"},
        {{Slot(E1Hi), Slot(Fxs), Slot(Gsm)}, 1, "trunk/FXS/GSM"},
        {{Slot(Gsm), Slot(Gsm), Slot(Gsm)}, 1, "GSM/GSM/GSM"},
        {{Slot(Fxs), Slot(Fxs), Slot(Fxs)}, 0, "FXS/FXS/FXS"},
        {{Slot(Fxs), Slot(E1), Slot(Fxo)}, 0, "FXS/trunk/FXO"},
        {{Slot(E1), Slot(E1), Slot(Fxs)}, 0, "trunk/trunk/FXS"},
        {{Slot(Fxs), Slot(Empty), Slot(Empty)}, 1, "FXS/empty/empty"},
        {{Slot(Empty), Slot(Empty), Slot(Empty)}, 1, "empty/empty/empty"},
        {{Slot(Fxs)}, 1, "FXS and no more records"},
        {{Slot(Fxo), Slot(Gsm), Slot(Fxs)}, 0, "FXO/GSM/FXS"},
        {{Slot(KSlotType(9)), Slot(Fxs), Slot(Fxs)}, 1, "unknown type matches any"}};
    for (const Case& c : cases)
        EXPECT_EQ(IsLayoutSupported(table, std::list<SlotInfo>(c.slots)), c.supported) << c.name;
}

// TrunkKind gives 0 for a placement that works and otherwise the number of the rule it breaks. It
// is a separate question from the layout table: E1/E1/E1 is a supported combination there and
// still gives 3 here. E1-HI gives 5 in front of FXS but 0 in front of a second E1-HI.
TEST_F(HardwareModularTest, TrunkModulesMustSitWhereTheirLinksCanWork) {
    struct Case {
        std::initializer_list<SlotInfo> slots;
        int reason;
        const char* name;
    };
    const Case cases[] = {{{Slot(Empty), Slot(Empty), Slot(Empty)}, 1, "empty/empty/empty"},
                          {{Slot(Fxs), Slot(Empty), Slot(Fxo)}, 2, "FXS/empty/FXO"},
                          {{Slot(E1), Slot(E1), Slot(Fxs)}, 3, "E1/E1/FXS"},
                          {{Slot(E1, 1), Slot(E1), Slot(Empty)}, 4, "E1 of one link/E1/empty"},
                          {{Slot(E1Hi), Slot(Fxs), Slot(Empty)}, 5, "E1-HI/FXS/empty"},
                          {{Slot(E1Hi, 2), Slot(E1Hi), Slot(Empty)}, 0, "E1-HI/E1-HI/empty"},
                          {{Slot(E1), Slot(E1), Slot(E1)}, 3, "E1/E1/E1"},
                          {{Slot(E1), Slot(Fxs), Slot(Gsm)}, 0, "E1/FXS/GSM"},
                          {{Slot(Fxs)}, 0, "FXS alone"}};
    for (const Case& c : cases)
        EXPECT_EQ(SlotLayout(std::list<SlotInfo>(c.slots)).TrunkKind(), c.reason) << c.name;
}

// CPU channels are handed out without gaps: 2 * 30 for the links, 8 FXS from 60 and 2 GSM from 68,
// 70 in all. The switch timeslots are a separate numbering: 0 and 32 for the links, 64 for FXS and
// 452 for the modems.
TEST_F(HardwareModularTest, TheWorkedExampleNumbersTrunksThenFxsThenGsm) {
    auto board = Board({Slot(E1), Slot(Fxs), Slot(Gsm)});
    const HardwareModular::KGroups groups = board->Groups();
    EXPECT_EQ(groups.trunk[0], Group(0, 30, 0, 0));
    EXPECT_EQ(groups.trunk[1], Group(0, 30, 32, 30));
    EXPECT_EQ(groups.fxs[0], Group(1, 8, 64, 60));
    EXPECT_EQ(static_cast<const ModuleGroup&>(groups.gsm[0]), Group(2, 2, 452, 68));
    EXPECT_EQ(groups.gsm[0].swapped, 0);
    EXPECT_EQ(groups.channelCount, 70);
    EXPECT_EQ(board->CpuChannelCount(), 70);
    EXPECT_EQ(
        std::vector<int>({groups.trunkCount, groups.fxsCount, groups.fxoCount, groups.gsmCount}),
        std::vector<int>({2, 1, 0, 1}));
    EXPECT_EQ(groups.trunk[2], ModuleGroup{}) << "no third link";
    // The pairs are the first and last channel of the groups, where a bound that is off by one
    // would show.
    const std::pair<int, int> types[] = {{0, 0},  {29, 0}, {30, 0}, {59, 0},
                                         {60, 2}, {67, 2}, {68, 3}, {69, 3}};
    for (const auto& [channel, type] : types)
        EXPECT_EQ(board->ChannelType(channel), type) << channel;
    EXPECT_EQ(Thrown([&] { board->ChannelType(70); }), "No channel type for channel index: 70");
    EXPECT_EQ(board->ChannelTypeOffset(0), 0);
    EXPECT_EQ(board->ChannelTypeOffset(2), 60);
    EXPECT_EQ(board->ChannelTypeOffset(3), 68);
    EXPECT_EQ(board->ChannelIndexInType(63), 3);
    EXPECT_EQ(board->TdmCount(0), 60);
    EXPECT_EQ(board->TdmCount(1), 0);
    EXPECT_EQ(board->TdmCount(2), 8);
    EXPECT_EQ(board->TdmCount(3), 2);
    EXPECT_EQ(board->ChannelOffset(2, 1), 30);
    EXPECT_EQ(board->ChannelOffset(0, 2), kNoVecTimeslot) << "beyond the trunk groups";
    EXPECT_EQ(board->model, 6);
}

TEST_F(HardwareModularTest, ModulesOfOneKindContinueAfterTheFirstAndEmptySlotsCountInTheBlocks) {
    auto board = Board({Slot(Fxs), Slot(Fxo), Slot(Fxs)});
    HardwareModular::KGroups groups = board->Groups();
    // The numbering follows the slots, so the FXO module takes channels 8 to 11 between the two
    // FXS modules and the second of these starts at 8 + 4 = 12. The timeslots step by 64 a module.
    EXPECT_EQ(groups.fxs[0], Group(0, 8, 0, 0));
    EXPECT_EQ(groups.fxo[0], Group(1, 4, 64, 8));
    EXPECT_EQ(groups.fxs[1], Group(2, 8, 128, 12));
    EXPECT_EQ(groups.channelCount, 20);
    // FXO devices are numbered after the four of every FXS group.
    EXPECT_EQ(board->DevToGroup(1, 8), 0);
    // The address is four times the slot plus the device's place in its group. FXO device 9 is 9 -
    // 2 * 4 = 1 in slot 1, giving 5; FXS device 5 is place 1 in slot 2, giving 9.
    EXPECT_EQ(board->SubDeviceAddrOf(1, 9), 5);
    EXPECT_EQ(board->SubDeviceAddrOf(2, 5), 9) << "FXS device 5: group 1 in slot 2";
    EXPECT_EQ(board->SlotAddrOfVec(1, 0), 13);
    EXPECT_EQ(board->SlotAddrOfDev(1, 8), 0);
    EXPECT_EQ(board->SlotAddrOfDev(3, 1), 3);

    // One link on a two-position module: the second position stays unused.
    SystemInfo::Ref().FpgaType = 2;
    board = Board({Slot(E1, 1), Slot(Empty), Slot(Fxs)});
    groups = board->Groups();
    EXPECT_EQ(groups.trunk[0], Group(0, 30, 0, 0));
    // The unused position is not configured and has no channels, but it keeps timeslot 32. The FXS
    // module therefore starts at timeslot 64, yet at CPU channel 30, directly after the one link.
    EXPECT_EQ(groups.trunk[1], (ModuleGroup{0, 0, 0, 32, kNoVecTimeslot, kNoVecTimeslot, 0, 0}));
    EXPECT_EQ(groups.fxs[0], Group(2, 8, 64, 30));
    EXPECT_EQ(groups.trunkCount, 1);
    EXPECT_EQ(board->SlotAddrOfDev(0, 0), 0);
    EXPECT_EQ(board->SubDeviceAddrOf(0, 3), 1);
}

TEST_F(HardwareModularTest, TimeslotsSkipTheE1FramingAndSignallingSlotsAndG30ModemsSwap) {
    auto board = Board({Slot(E1), Slot(Gsm, 2, 2), Slot(Gsm, 2, 3)});
    // Timeslots 0 and 16 of the link are left out: channel 14 goes to 32 + 15 = 47, channel 15 to
    // 49 and channel 29 to 63.
    for (int c = 0; c < 30; ++c)
        EXPECT_EQ(board->TdmChanToTS(0, 1, c), 32 + (c < 15 ? c + 1 : c + 2)) << c;
    // TType is looked at when the question is asked, so the same map answers for T1 without a
    // rebuild: no slot is skipped and channel c is 32 + c.
    KEmbeddedBoard::TType = 2;
    for (int c = 0; c < 24; ++c)
        EXPECT_EQ(board->TdmChanToTS(0, 1, c), 32 + c) << c;
    // Slot 1's G30 module (base 450) swaps its modems, slot 2's Leon does not.
    EXPECT_EQ(board->TdmChanToTS(3, 0, 0), 451);
    EXPECT_EQ(board->TdmChanToTS(3, 0, 1), 450);
    // Channels 2 and 3, counted from group 0, run past its two modems into group 1, whose base is
    // 452.
    EXPECT_EQ(board->TdmChanToTS(3, 0, 2), 452);
    EXPECT_EQ(board->TdmChanToTS(3, 0, 3), 453);
    EXPECT_EQ(board->SubDeviceAddrOf(3, 3), 5);
}

TEST_F(HardwareModularTest, AT1RebuildRenumbersTheLinksButKeepsThirtySwitchSlotsALink) {
    auto board = Board({Slot(E1), Slot(Fxs), Slot(Gsm)});
    // Argument 2 builds the T1 map with 24 channels a link: FXS moves to 48 and the total becomes
    // 48 + 8 + 2 = 58. The second link keeps timeslot 32 and TdmCount keeps 2 * 30 = 60, so
    // TdmCount cannot be used to number T1 channels.
    board->BuildChannelMap(2);
    const HardwareModular::KGroups groups = board->Groups();
    EXPECT_EQ(groups.trunk[1], Group(0, 24, 32, 24));
    EXPECT_EQ(groups.fxs[0], Group(1, 8, 64, 48));
    EXPECT_EQ(board->TdmCount(0), 60);
    EXPECT_EQ(board->LinkChannelCount(0), 24);
    EXPECT_EQ(board->LinkChannelCount(1), 24);
    EXPECT_EQ(board->LinkChannelCount(6), 0);
    EXPECT_EQ(board->CpuChannelCount(), 58);
    EXPECT_EQ(std::string(board->FpgaFileName().c_str()), "obx_modular.bin") << "kept";
}

TEST_F(HardwareModularTest, TypesOutsideTheFourAreRefusedWithTheOperationsName) {
    auto board = Board({Slot(E1), Slot(Fxs), Slot(Gsm)});
    EXPECT_EQ(Thrown([&] { board->TdmCount(4); }), "Invalid channel type '4'(unknown) at TdmCount");
    EXPECT_EQ(Thrown([&] { board->ChannelTypeOffset(-1); }),
              "Invalid channel type '-1'(unknown) at ChannelTypeOffset");
    EXPECT_EQ(Thrown([&] { board->SlotAddrOfVec(7, 0); }),
              "Invalid channel type '7'(unknown) at SlotAddrOfVec");
    // The message names the function that checks. The timeslot questions go through ChanToGroup
    // and the device questions through DevToGroup, so those names appear and not the caller's.
    EXPECT_EQ(Thrown([&] { board->TdmChanToTS(4, 0, 0); }),
              "Invalid channel type '4'(unknown) at ChanToGroup");
    EXPECT_EQ(Thrown([&] { board->VecSChanToTS(5, 0, 0); }),
              "Invalid channel type '5'(unknown) at ChanToGroup");
    EXPECT_EQ(Thrown([&] { board->SubDeviceAddrOf(4, 0); }),
              "Invalid channel type '4'(unknown) at DevToGroup");
    EXPECT_EQ(Thrown([&] { board->SlotAddrOfDev(8, 0); }),
              "Invalid channel type '8'(unknown) at DevToGroup");
    // A group beyond the board's arrays is refused, not read.
    EXPECT_EQ(Thrown([&] { board->TdmChanToTS(0, 6, 0); }),
              "Invalid group 6 of channel type '0'(E1/T1) at ChanToGroup");
    // The channel can push the group out of range: with 8 lines a group, channel 40 lies 40 / 8 =
    // 5 groups on, so group 5 is named although 0 was passed.
    EXPECT_EQ(Thrown([&] { board->TdmChanToTS(2, 0, 40); }),
              "Invalid group 5 of channel type '2'(FXS) at ChanToGroup");
}

TEST_F(HardwareModularTest, TheBitstreamFollowsTheFpgaTheE1VendorAndTheGsmModules) {
    struct Case {
        uint32_t fpga, vendor;
        std::initializer_list<SlotInfo> slots;
        const char* bitstream;
    };
    const Case cases[] = {{1, 2, {Slot(E1), Slot(Fxs), Slot(Gsm)}, "obx_modular.bin"},
                          {1, 1, {Slot(E1), Slot(Fxs), Slot(Gsm)}, "obx_mod_e1old.bin"},
                          {2, 2, {Slot(Fxs), Slot(Gsm), Slot(Gsm)}, "obx_mod_gsm_lx4.bin"},
                          {2, 2, {Slot(E1), Slot(Fxs), Slot(Fxo)}, "obx_mod_e1old_lx4.bin"}};
    for (const Case& c : cases) {
        // Both fields are set before the board is built, since the choice of bitstream, and its
        // refusal, happen during construction.
        SystemInfo::Ref().FpgaType = c.fpga;
        SystemInfo::Ref().TrunkVersion = c.vendor;
        EXPECT_EQ(std::string(Board(c.slots)->FpgaFileName().c_str()), c.bitstream);
    }
    SystemInfo::Ref().FpgaType = 2;
    // On FPGA type 2 the cases above find a file for GSM without E1 and one for E1 without GSM;
    // the two together have none, and construction stops.
    EXPECT_EQ(Refusal({Slot(E1), Slot(Fxs), Slot(Gsm)}),
              "No bitstream available for E1 together with GSM on LX4 fpga");
    SystemInfo::Ref().FpgaType = 3;
    // The expected text holds the source position of the failing check, so moving that check in
    // the model changes it.
    EXPECT_EQ(Refusal({Slot(Fxs)}), "fpga.empty() at Arch/DaVinci/HardwareModular:207");

    SystemInfo::Ref().FpgaType = 1;
    DescribeSlots({Slot(E1), Slot(Fxs), Slot(Gsm)});
    CreateHardwareSet();
    EXPECT_NE(dynamic_cast<HardwareModular*>(KEmbeddedBoard::Hardware), nullptr);
    EXPECT_EQ(KEmbeddedBoard::BoardModel, 6);
}

// A canceller whose devices work from 1 up, with timeslots that tell the
// device and channel.
class KDeviceCanceller : public EchoCancellerInterface {
public:
    int IsActive() override { return 1; }
    int IsDeviceActive(uint32_t device) override { return device >= 1; }
    // Whole-canceller answers start at 1000 and 1100, per-device ones at 2000 and 3000, so a
    // result shows which call was made.
    uint32_t SendTimeslot(uint32_t channel) override { return 1000 + channel; }
    uint32_t ReceiveTimeslot(uint32_t channel) override { return 1100 + channel; }
    uint32_t DeviceSendTimeslot(uint32_t device, uint32_t channel) override {
        return 2000 + 100 * device + channel;
    }
    uint32_t DeviceReceiveTimeslot(uint32_t device, uint32_t channel) override {
        return 3000 + 100 * device + channel;
    }
};

TEST_F(HardwareModularTest, CancellerQuestionsGoToTheCancellerOfTheType) {
    auto board = Board({Slot(Fxs), Slot(Fxo), Slot(Fxo)});
    EXPECT_EQ(board->VecSChanToTS(2, 0, 3), kNoVecTimeslot) << "no canceller";
    EXPECT_EQ(board->LineHasVec(2, 0), 0);
    KDeviceCanceller canceller;
    EchoCancellerManager::Ref().Install(&canceller, &canceller, &canceller);
    EXPECT_EQ(board->VecSChanToTS(2, 0, 3), 1003);
    EXPECT_EQ(board->VecRChanToTS(2, 0, 3), 1103);
    EXPECT_EQ(board->VecSChanToTS(1, 0, 6), 2106) << "FXO line 6 is in group 1";
    EXPECT_EQ(board->VecRChanToTS(0, 2, 5), 3205);
    EXPECT_EQ(board->VecSChanToTS(3, 0, 1), kNoVecTimeslot) << "modems have none";
    EXPECT_EQ(board->LineHasVec(1, 3), 0);
    EXPECT_EQ(board->LineHasVec(1, 4), 1);
    // For a whole type, FXO and the trunks are judged by device 0, which does not work here
    // although device 1 does. FXS goes by the canceller's IsActive.
    EXPECT_EQ(board->TypeHasVec(1), 0) << "device 0";
    EXPECT_EQ(board->TypeHasVec(2), 1);
    EXPECT_EQ(board->LinkHasVec(1), 1);
    EXPECT_EQ(board->TypeHasVec(0), 0) << "link 0";
    EXPECT_EQ(board->LineHasVec(3, 0), 0);
}

TEST_F(HardwareModularTest, ReadersNeverSeeAHalfBuiltMap) {
    auto board = Board({Slot(E1), Slot(Fxs), Slot(Gsm)});
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            // The checks of one round use a single copy, so a mismatch means that the copy itself
            // mixed two builds.
            const HardwareModular::KGroups g = board->Groups();
            const int perLink = g.trunk[0].channels;
            // Both maps keep the same relations: 30 channels a link give 30, 60 and 70, and 24
            // give 24, 48 and 58. Fields taken from different builds break at least one of them.
            if ((perLink != 30 && perLink != 24) || g.trunk[1].firstChannel != perLink ||
                g.fxs[0].firstChannel != 2 * perLink || g.channelCount != 2 * perLink + 10)
                ++torn;
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i)
        board->BuildChannelMap(i % 2 ? 1 : 2);
    // The rebuilds may be over before the reader has run, and a test without reads would pass for
    // nothing, so it waits for 100 of them.
    while (reads < 100)
        std::this_thread::yield();
    // The reader uses locals by reference, and destroying a std::thread that is still joinable
    // ends the program, so it is stopped and joined before the result is checked.
    stop = true;
    reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
}  // namespace board::test
