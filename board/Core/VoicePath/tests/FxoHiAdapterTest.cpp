// The board hooks of the line-chip API and the FXO-HI adapter against an MPI
// chip of the board simulator that records what it is sent and answers
// from a queue.

#include "board/Core/VoicePath/FxoHiAdapter.h"
#include "board/Core/VoicePath/tests/KVoicePathTestSupport.h"

namespace board::test {
namespace {

class FxoHiAdapterTest : public KVoicePathTest {
protected:
    FxoHiAdapterTest() {
        VoicePathManager::map.FxoHi.DeviceCount = 1;
        EXPECT_EQ(LeMakeDeviceObject(0, &device, &state), 0);
        for (uint8_t channel = 0; channel < kLeChannels; ++channel)
            EXPECT_EQ(LeMakeLineObject(channel, &lines[channel], &lineStates[channel], &device), 0);
    }
    ~FxoHiAdapterTest() override { EXPECT_TRUE(chip.replies.empty()) << "answers left unread"; }

    void Answer(std::initializer_list<uint8_t> bytes) {
        chip.replies.insert(chip.replies.end(), bytes.begin(), bytes.end());
    }
    // The answers of a successful start: revision code, clock settled, and
    // the four channels' 0x81 reads.
    void AnswerInit(uint8_t revision) {
        Answer({revision, 0x00});
        for (int channel = 0; channel < kLeChannels; ++channel)
            Answer({0x00, 0x00});
    }
    // One tick in which only channel 0 has a reading: s.
    void Tick(uint8_t status, bool* pendingOut = nullptr) {
        Answer({30, 0x00, 0x40, status, 0x00, 0x00, 0x00});
        bool pending = false;
        EXPECT_EQ(LeApiTick(&device, &pending), 0);
        if (pendingOut)
            *pendingOut = pending;
    }
    std::vector<AdapterEvent> Drain() {
        std::vector<AdapterEvent> taken;
        AdapterEvent event;
        while (LeGetEvent(&device, &event) == 1)
            taken.push_back(event);
        return taken;
    }

    obxsim::KObxAnalog::KSerialChip& chip = analog.Mpi(0);
    AdapterDeviceState state;
    LeDeviceContext device;
    LeLineContext lines[kLeChannels];
    LeLineState lineStates[kLeChannels];
};

TEST_F(FxoHiAdapterTest, TheStartResetsTheChipFirstAndAcceptsRevisionsTwentyTo254) {
    const struct {
        uint8_t revision;
        int result;
    } cases[] = {{19, 1}, {20, 0}, {254, 0}, {255, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.revision));
        chip.written.clear();
        state.InitComplete = false;
        if (c.result == 0)
            AnswerInit(c.revision);
        else
            Answer({c.revision});
        EXPECT_EQ(LeInitDevice(&device), c.result);
        Bytes reset = {0x4A, 0xFF, 0x06};
        reset.insert(reset.end(), 15, 0x06);
        reset.push_back(0x04);
        ASSERT_GE(chip.written.size(), reset.size());
        EXPECT_EQ(Bytes(chip.written.begin(), chip.written.begin() + reset.size()), reset);
        EXPECT_EQ(state.InitComplete, c.result == 0);
        if (c.result == 0) {
            // The last channel's slot is chip 0 x 4 + 3; its gains end the start.
            const Bytes tail = {0x4A, 0x08, 0x42, 0x03, 0x4A, 0x08, 0x0E, 0x06, 0x06, 0x06, 0x06};
            EXPECT_EQ(Bytes(chip.written.end() - tail.size(), chip.written.end()), tail);
        }
    }
}

TEST_F(FxoHiAdapterTest, AnInvalidRevisionIsReportedAtTheNextTickAsRcnFaultSet) {
    Answer({255});
    ASSERT_EQ(LeInitDevice(&device), 1);
    bool pending = false;
    Answer({255, 0x00, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(LeApiTick(&device, &pending), 0);
    EXPECT_TRUE(pending);
    const std::vector<AdapterEvent> raised = Drain();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Category, LE_EVCAT_FAULT);
    EXPECT_EQ(raised[0].Id, LE_EVID_RCN_FLT);
    EXPECT_EQ(raised[0].Data, 1);
    // A revision that reads valid again clears it.
    Answer({20, 0x00, 0x00, 0x00, 0x00, 0x00});
    ASSERT_EQ(LeApiTick(&device, &pending), 0);
    const std::vector<AdapterEvent> cleared = Drain();
    ASSERT_EQ(cleared.size(), 1u);
    EXPECT_EQ(cleared[0].Data, 0);
}

TEST_F(FxoHiAdapterTest, AClockThatNeverSettlesFailsTheStartAfterNineChecksTwelveMsApart) {
    Answer({100});
    for (int i = 0; i < 9; ++i)
        Answer({0x20});
    EXPECT_EQ(LeInitDevice(&device), 1);
    std::vector<std::string> expected = {"sleep 2"};
    expected.insert(expected.end(), 9, "sleep 12");
    EXPECT_EQ(Sleeps(), expected);
}

TEST_F(FxoHiAdapterTest, FeedIsDebouncedOverTwentyFiveTicksThatNeedNotFollowEachOther) {
    constexpr uint8_t kFeedIdle = 0x1B, kNoFeed = 0x0B;
    for (int tick = 1; tick <= 24; ++tick) {
        Tick(kFeedIdle);
        Tick(kNoFeed);
    }
    EXPECT_EQ(lineStates[0].FeedOn, 240);
    EXPECT_TRUE(Drain().empty());
    bool pending = false;
    Tick(kFeedIdle, &pending);
    EXPECT_TRUE(pending);
    const std::vector<AdapterEvent> raised = Drain();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Category, LE_EVCAT_LINE);
    EXPECT_EQ(raised[0].Id, LE_FEED_EN);
    EXPECT_EQ(raised[0].Channel, 0);
    EXPECT_EQ(raised[0].Line, &lines[0]);
    EXPECT_EQ(lineStates[0].Status, 0x1F);
    EXPECT_EQ(lineStates[0].FeedOn, 0) << "the counters start again";
}

TEST_F(FxoHiAdapterTest, RingingInTenTicksGivesRingOnWhileThePolarityCountersStayZero) {
    for (int tick = 1; tick < 10; ++tick) {
        Tick(0x12);
        EXPECT_EQ(lineStates[0].PolarityReversed, 0) << tick;
        EXPECT_EQ(lineStates[0].PolarityNormal, 0) << tick;
    }
    EXPECT_TRUE(Drain().empty());
    Tick(0x12);
    const std::vector<AdapterEvent> raised = Drain();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Id, LE_RING_ON);
    EXPECT_EQ(lineStates[0].Status & 0x01, 0);
}

TEST_F(FxoHiAdapterTest, AChannelNotReadyIsNotReadAndKeepsItsCounters) {
    Tick(0x1B);
    ASSERT_EQ(lineStates[0].FeedOn, 10);
    chip.written.clear();
    Answer({30, 0x00, 0x00, 0x00, 0x00, 0x00});
    bool pending = true;
    ASSERT_EQ(LeApiTick(&device, &pending), 0);
    EXPECT_FALSE(pending);
    EXPECT_EQ(lineStates[0].FeedOn, 10);
    EXPECT_EQ(std::count(chip.written.begin(), chip.written.end(), 0x53), 0) << "no status read";
}

TEST_F(FxoHiAdapterTest, WhileEventsAreDisabledTheControlBitFollowsTheLinesUse) {
    // Feed first, then in use for 200 ms.
    for (int tick = 0; tick < 25; ++tick)
        Tick(0x1B);
    Drain();
    for (int tick = 0; tick < 20; ++tick)
        Tick(0x19);
    chip.written.clear();
    Answer({0x07});
    const std::vector<AdapterEvent> raised = Drain();
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].Id, LE_LIU);
    EXPECT_EQ(chip.written, (Bytes{0x4A, 0x01, 0x53, 0x4A, 0x01, 0x52, 0x03})) << "bit 2 cleared";
}

TEST_F(FxoHiAdapterTest, MissingContextsAreRefusedWithTwo) {
    bool pending = false;
    AdapterEvent event;
    EXPECT_EQ(LeMakeDeviceObject(0, nullptr, &state), 2);
    EXPECT_EQ(LeMakeLineObject(4, &lines[0], &lineStates[0], &device), 2);
    EXPECT_EQ(LeInitDevice(nullptr), 2);
    EXPECT_EQ(LeApiTick(nullptr, &pending), 2);
    EXPECT_EQ(LeGetEvent(nullptr, &event), 2);
    EXPECT_EQ(LeResetLineCounters(nullptr), 2);
    EXPECT_EQ(LeWriteLineControlBit(nullptr, true), 2);
    EXPECT_TRUE(chip.written.empty());
}

// The hooks: a device id goes to its group's command set by the group
// counts; the DAA chips and ids beyond the last group get nothing.
TEST_F(FxoHiAdapterTest, MpiCommandsGoOnlyToTheChipsOfTheMpiGroups) {
    VoicePathMap& map = VoicePathManager::map;
    map.Fxs.DeviceCount = 2;
    map.Fxo.DeviceCount = 1;
    map.Daa.DeviceCount = 2;
    map.FxoHi.DeviceCount = 1;
    const struct {
        uint8_t id;
        bool sent;
    } cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {4, false}, {5, true}, {6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.id));
        obxsim::KObxAnalog::KSerialChip& target = analog.Mpi(c.id);
        uint8_t value = 0x5A;
        nodes.bursts.clear();
        BoardMpiCommand(c.id, 0x01, 0x52, 1, &value);
        EXPECT_EQ(target.written, c.sent ? (Bytes{0x4A, 0x01, 0x52, 0x5A}) : Bytes{});
        EXPECT_EQ(nodes.bursts.empty(), !c.sent);
    }
}

TEST_F(FxoHiAdapterTest, WaitsAreInEighthsOfAMillisecondRoundedDown) {
    for (uint16_t eighths : {3, 100, 8, 20})
        BoardSysWait(eighths);
    EXPECT_EQ(Sleeps(), (std::vector<std::string>{"sleep 0", "sleep 12", "sleep 1", "sleep 2"}));
}

}  // namespace
}  // namespace board::test
