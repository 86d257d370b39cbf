// The DAA adapter over the DAA chip API subset and a DAA chip of the board
// simulator: the chip start with its presets, the feed, ring and polarity
// detection of the tick, the line-side faults and the hook.

#include "board/Core/VoicePath/DaaAdapter.h"
#include "board/Core/VoicePath/tests/KVoicePathTestSupport.h"

namespace board::test {
namespace {

using Writes = std::vector<std::pair<int, uint8_t>>;
constexpr uint16_t kProfile600[kSiProfileWords] = {};
constexpr uint16_t kProfile900[kSiProfileWords] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

class DaaAdapterTest : public KVoicePathTest {
protected:
    DaaAdapterTest() {
        VoicePathManager::map.Daa.DeviceCount = 1;
        EXPECT_EQ(SiAllocateObjects(&block), 0);
        EXPECT_EQ(SiMakeDeviceObject(0, &block, &device, &state), 0);
        EXPECT_EQ(SiMakeLineObject(0, &block, &line, &lineState, &device), 0);
    }
    ~DaaAdapterTest() override {
        SiReleaseObjects(&block);
        PslFailCreations(0);
        EXPECT_EQ(chip.Faults(), std::vector<std::string>{});
    }
    void Started(const uint16_t (&profile)[kSiProfileWords] = kProfile600) {
        ASSERT_EQ(SiSetupControlInterface(&block), 0);
        ASSERT_EQ(SiInitDevice(&device, profile), 0);
        Drain();
    }
    // n ticks; the line events they raised, in order.
    std::vector<uint16_t> Ticks(int n) {
        std::vector<uint16_t> ids;
        for (int i = 0; i < n; ++i) {
            bool pending = false;
            EXPECT_EQ(SiApiTick(&device, &pending), 0);
            for (const AdapterEvent& event : Drain())
                if (event.Category == SI_EVCAT_LINE)
                    ids.push_back(event.Id);
        }
        return ids;
    }
    std::vector<AdapterEvent> Drain() {
        std::vector<AdapterEvent> taken;
        AdapterEvent event;
        while (SiGetEvent(&device, &event) == 1)
            taken.push_back(event);
        return taken;
    }
    // Fed and off-hook for 200 ms: polarity counts from now on.
    void SettledOffHook() {
        Started();
        ASSERT_EQ(Ticks(25), std::vector<uint16_t>{SI_FEED_EN});
        SiSetHookState(&line, SI_HOOK_OFF);
        Ticks(20);
    }

    obxsim::KObxDaa& chip = analog.Daa(0);
    SiControlBlock block;
    AdapterDeviceState state;
    SiDeviceContext device;
    SiLineContext line;
    SiLineState lineState;
};

TEST_F(DaaAdapterTest, TheStartSetsThePresetsThenItsOwnRegistersAndReportsInitComplete) {
    const struct {
        const uint16_t (&profile)[kSiProfileWords];
        uint8_t acTermination;
    } cases[] = {{kProfile600, 0}, {kProfile900, 1}};
    for (const auto& c : cases) {
        ASSERT_EQ(SiSetupControlInterface(&block), 0);
        ASSERT_EQ(SiInitDevice(&device, c.profile), 0);
        EXPECT_EQ(chip.Register(30), c.acTermination);
        const Writes writes = chip.Writes();
        ASSERT_GE(writes.size(), 6u);
        EXPECT_EQ(Writes(writes.end() - 6, writes.end()),
                  (Writes{{22, 0x16}, {24, 0x99}, {38, 0x00}, {40, 0x00}, {39, 0x03}, {41, 0x05}}));
        const std::vector<AdapterEvent> events = Drain();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].Category, SI_EVCAT_RESPONSE);
        EXPECT_EQ(events[0].Id, SI_EVID_DEV_INIT_CMP);
    }
    EXPECT_EQ(block.Control->setting, 0);
    EXPECT_EQ(block.Control->writeRegister, &ctrl_WriteRegisterWrapper);
}

TEST_F(DaaAdapterTest, AChipThatFailsItsRevisionCheckIsNotStarted) {
    ASSERT_EQ(SiSetupControlInterface(&block), 0);
    const struct { uint8_t reg, value; } cases[] = {{11, 0x34}, {11, 0x45}, {13, 0x14}};
    for (const auto& c : cases) {
        chip.Force(c.reg, c.value);
        EXPECT_EQ(SiInitDevice(&device, kProfile600), 1) << int(c.reg) << " " << int(c.value);
        chip.Release(c.reg);
        EXPECT_TRUE(Drain().empty());
    }
}

TEST_F(DaaAdapterTest, FeedNeedsTwoHundredFiftyMsOfVoltageWithoutCurrent) {
    Started();
    chip.line.SetLoop(48, 0);
    EXPECT_TRUE(Ticks(24).empty());
    chip.line.SetLoop(0, 0);
    EXPECT_TRUE(Ticks(1).empty());
    chip.line.SetLoop(48, 0);
    EXPECT_EQ(Ticks(25), std::vector<uint16_t>{SI_FEED_EN});
    EXPECT_EQ(lineState.Feed, 1);
    // Loop current flowing stops neither state nor counts one.
    chip.line.SetLoop(6, 25);
    EXPECT_TRUE(Ticks(30).empty());
    chip.line.SetLoop(0, 0);
    EXPECT_EQ(Ticks(25), std::vector<uint16_t>{SI_FEED_DIS});
}

TEST_F(DaaAdapterTest, RingingIsReportedOnlyWhileTheAdapterHoldsTheLineOnHook) {
    Started();
    Ticks(25);
    chip.line.SetRinging(true);
    EXPECT_EQ(Ticks(1), std::vector<uint16_t>{SI_RING_ON});
    SiSetHookState(&line, SI_HOOK_OFF);
    chip.line.SetRinging(false);
    EXPECT_TRUE(Ticks(3).empty());
    SiSetHookState(&line, SI_HOOK_ON_MONITOR);
    EXPECT_EQ(Ticks(1), std::vector<uint16_t>{SI_RING_OFF});
    SiSetHookState(&line, SI_HOOK_OFF);
    chip.line.SetRinging(true);
    EXPECT_TRUE(Ticks(3).empty());
}

TEST_F(DaaAdapterTest, AReversalIsConfirmedFifteenTicksLaterUnlessAnotherFollows) {
    SettledOffHook();
    chip.line.ReversePolarity();
    EXPECT_TRUE(Ticks(15).empty());
    EXPECT_EQ(Ticks(1), std::vector<uint16_t>{SI_POLREV});
    // Two in consecutive ticks cancel each other.
    chip.line.ReversePolarity();
    Ticks(1);
    chip.line.ReversePolarity();
    EXPECT_TRUE(Ticks(30).empty());
}

TEST_F(DaaAdapterTest, AReversalOnHookOrWithinTwoHundredMsOfGoingOffHookIsIgnored) {
    Started();
    Ticks(25);
    chip.line.ReversePolarity();
    EXPECT_TRUE(Ticks(20).empty());
    SiSetHookState(&line, SI_HOOK_OFF);
    // Read in the nineteenth tick off-hook: 190 ms.
    Ticks(18);
    chip.line.ReversePolarity();
    EXPECT_TRUE(Ticks(20).empty());
    chip.line.ReversePolarity();
    EXPECT_EQ(Ticks(17), std::vector<uint16_t>{SI_POLREV});
}

TEST_F(DaaAdapterTest, AFailingLineSideIsPowerCycledOnceAndItsEndReported) {
    Started();
    Ticks(1);
    const size_t before = chip.Writes().size();
    chip.Force(13, 0x00);
    bool pending = false;
    SiApiTick(&device, &pending);
    EXPECT_TRUE(pending);
    Writes writes = chip.Writes();
    Writes cycled;
    for (size_t i = before; i < writes.size(); ++i)
        if (writes[i].first == 6)
            cycled.push_back(writes[i]);
    EXPECT_EQ(cycled, (Writes{{6, 0x10}, {6, 0x00}}));
    std::vector<AdapterEvent> events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Category, SI_EVCAT_FAULT);
    EXPECT_EQ(events[0].Id, SI_EVID_LINE_SIDE_FLT);
    EXPECT_EQ(events[0].Data, 1);
    Ticks(3);
    chip.Release(13);
    const size_t failing = chip.Writes().size();
    SiApiTick(&device, &pending);
    events = Drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Id, SI_EVID_LINE_SIDE_FLT);
    EXPECT_EQ(events[0].Data, 0);
    for (size_t i = failing; i < chip.Writes().size(); ++i)
        EXPECT_NE(chip.Writes()[i].first, 6);
}

TEST_F(DaaAdapterTest, OnlyTheTwoHookModesReachTheChipAndMissingContextsAreRefused) {
    Started();
    const size_t before = chip.Writes().size();
    EXPECT_EQ(SiSetHookState(&line, 5), 0);
    EXPECT_EQ(chip.Writes().size(), before);
    EXPECT_EQ(SiSetHookState(&line, SI_HOOK_OFF), 0);
    EXPECT_TRUE(chip.OffHook());
    EXPECT_EQ(SiSetHookState(&line, SI_HOOK_ON_MONITOR), 0);
    EXPECT_FALSE(chip.OffHook());
    AdapterEvent event;
    bool pending = false;
    EXPECT_EQ(SiSetHookState(nullptr, SI_HOOK_OFF), 2);
    EXPECT_EQ(SiApiTick(nullptr, &pending), 2);
    EXPECT_EQ(SiGetEvent(nullptr, &event), 2);
    EXPECT_EQ(SiMakeDeviceObject(1, &block, nullptr, &state), 2);
    EXPECT_EQ(SiInitDevice(nullptr, kProfile600), 2);
}

TEST_F(DaaAdapterTest, PcmStartsAtSixteenSlotsPerLineOfTheModule) {
    Started();
    for (uint32_t k : {0u, 3u, 5u}) {
        SiSetupPcm(&line, k);
        const uint8_t start = uint8_t(16 * (k % 4) + 1);
        EXPECT_EQ(chip.Register(34), start);
        EXPECT_EQ(chip.Register(36), start);
        EXPECT_EQ(chip.Register(33) & 0x20, 0x20);
    }
}

TEST_F(DaaAdapterTest, AFailedCreationFailsTheStepThatNeededIt) {
    SiControlBlock other;
    PslFailCreations(1);
    EXPECT_EQ(SiAllocateObjects(&other), 1);
    SiReleaseObjects(&other);
}

}  // namespace
}  // namespace board::test
