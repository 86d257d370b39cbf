#include <unistd.h>

#include <atomic>
#include <thread>

#include "KAssistantTestSupport.h"

using namespace cpatest;

namespace {

using Ends = std::vector<std::pair<int32_t, uint32_t>>;  // kind, ms

// A virtual clock that moves on by itself right after the first reading of
// a thread other than its maker's: that thread is held up between reading
// the time and waiting, while the line's time goes on.
class KMovedOnFirstReading : public rozozi::KVirtualClock {
public:
    KMovedOnFirstReading(uint64_t start, uint64_t jump) : KVirtualClock(start), jump(jump) {}
    uint64_t NowMs() override {
        const uint64_t now = KVirtualClock::NowMs();
        if (std::this_thread::get_id() != maker && !moved.exchange(true))
            Advance(jump);
        return now;
    }
    bool Moved() const { return moved; }

private:
    const std::thread::id maker = std::this_thread::get_id();
    const uint64_t jump;
    std::atomic<bool> moved{false};
};

// Puts the program's clock back when it goes, moved on as far as the
// clock that stood in for it, so that time never runs back.
struct KProgramClockBack {
    explicit KProgramClockBack(rozozi::KClock& standIn) : standIn(standIn) {}
    ~KProgramClockBack() {
        auto& program = rozozi::test::ProgramClock();
        rozozi::KClock::Install(&program);
        const uint64_t at = standIn.NowMs();
        if (at > program.NowMs())
            program.Advance(at - program.NowMs());
    }
    rozozi::KClock& standIn;
};

class KEventHandlerTest : public KAssistantFixture {
protected:
    cpa::KEventHandler& Handler() { return cpa::KEventHandler::UniqueInstance(); }
    struct KSaved {
        std::vector<int32_t> intervals;
        int32_t repetitions = 0, tolerance = 0;
        CadenceType type = kctNone;
    };
    KSaved Saved() {
        int32_t row[12] = {};
        KSaved saved;
        Handler().SaveResults(row, saved.repetitions, saved.tolerance, saved.type);
        for (int32_t value : row)
            if (value)
                saved.intervals.push_back(value);
        return saved;
    }
};

TEST_F(KEventHandlerTest, RepeatingPairsAndGroupsOfFourAreRecognised) {
    const struct {
        const char* name;
        Ends ends;
        size_t recognisedAfter;  // ends
        int32_t tolerance, repetitions;
        CadenceType type;
        std::vector<int32_t> saved;
    } cases[] = {
        {"two pairs", {{0, 250}, {1, 250}, {0, 250}, {1, 250}}, 4, 19, 2, kctPair,
         {250, 250, 250, 250}},
        {"three pairs within 67 ms",
         {{0, 250}, {1, 250}, {0, 270}, {1, 270}, {0, 250}, {1, 250}}, 6, 67, 3, kctPair,
         {250, 250, 270, 270, 250, 250}},
        {"two groups of four",
         {{0, 400}, {1, 200}, {0, 400}, {1, 2000}, {0, 400}, {1, 200}, {0, 400}, {1, 2000}}, 8,
         67, 2, kctQuartet, {400, 200, 400, 2000, 400, 200, 400, 2000}},
        {"the first tone end is not measured",
         {{1, 900}, {0, 250}, {1, 250}, {0, 250}, {1, 250}}, 5, 19, 2, kctPair,
         {250, 250, 250, 250}},
        {"a run broken by one interval starts over",
         {{0, 250}, {1, 250}, {0, 400}, {1, 250}, {0, 400}, {1, 250}}, 6, 19, 2, kctPair,
         {400, 250, 400, 250}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KRecordingAssistant assistant(0, 3, "1", "2", "3");
        Handler().StartDetection(kdfBusyTone);
        for (size_t i = 0; i < c.ends.size(); ++i) {
            EXPECT_EQ(assistant.ActiveFase(), kdfBusyTone) << i;
            End(3, 4711, c.ends[i].first, c.ends[i].second);
        }
        EXPECT_EQ(assistant.ActiveFase(), kdfStopped);
        EXPECT_EQ(c.ends.size(), c.recognisedAfter);
        const KSaved saved = Saved();
        EXPECT_EQ(saved.intervals, c.saved);
        EXPECT_EQ(saved.tolerance, c.tolerance);
        EXPECT_EQ(saved.repetitions, c.repetitions);
        EXPECT_EQ(saved.type, c.type);
    }
}

TEST_F(KEventHandlerTest, OnlyTheTestChannelsSilenceAndToneEndsOfARunningPhaseCount) {
    KRecordingAssistant assistant(1, 3, "1", "2", "3");  // serial 100
    End(3, 100, kSilence, 250);                          // no phase yet
    Handler().StartDetection(kdfBusyTone);
    End(4, 100, kSilence, 250);  // another channel
    End(3, 4711, kSilence, 250);  // another device
    VX9_EVENT voice{93, 4, 100, 0, nullptr, 0, 1};
    cpa::KEventHandler::EventHandlerBridge(3, &voice);
    EXPECT_EQ(Handler().intervalCount, 0);
    End(3, 1, kSilence, 250);  // the device's index also names it
    End(3, 100, kTone, 250);
    EXPECT_EQ(Handler().intervalCount, 2);
}

TEST_F(KEventHandlerTest, ALongSilenceEmptiesTheWindowAndTheWindowKeepsTwelve) {
    KRecordingAssistant assistant(0, 3, "1", "2", "3");
    Handler().StartDetection(kdfRingback);
    // No two of these repeat: nothing is recognised.
    for (int i = 0; i < 13; ++i)
        End(3, 4711, i % 2 == 0 ? kSilence : kTone, static_cast<uint32_t>(100 + 300 * i));
    EXPECT_EQ(Handler().intervalCount, 12);
    EXPECT_EQ(Handler().intervals[0], 400);  // the oldest went
    EXPECT_EQ(Handler().intervals[11], 3700);
    End(3, 4711, kSilence, 7501);
    EXPECT_TRUE(assistant.Await("Silence interval higher than 7.5s, aborting detection."));
    EXPECT_EQ(Handler().intervalCount, 0);
    EXPECT_EQ(assistant.ActiveFase(), kdfRingback);
    End(3, 4711, kTone, 1000);  // skipped: the window starts with a silence again
    EXPECT_EQ(Handler().intervalCount, 0);
    End(3, 4711, kSilence, 7500);
    EXPECT_EQ(Handler().intervalCount, 1);
}

TEST_F(KEventHandlerTest, APhaseThatTimesOutIsContinuousOnlyWithAToneOn) {
    for (uint32_t audio : {1u, 0u}) {
        SCOPED_TRACE(audio);
        api.audioStatus = audio;
        KRecordingAssistant assistant(0, 3, "1", "2", "3");
        assistant.SetVerbose(true);
        auto& clock = rozozi::test::ProgramClock();
        Handler().StartDetection(kdfDialTone);
        End(3, 4711, kSilence, 300);
        clock.Advance(3499);
        EXPECT_EQ(assistant.ActiveFase(), kdfDialTone);
        clock.Advance(1);
        ASSERT_TRUE(assistant.Await("Timeout.")) << ::testing::PrintToString(assistant.Lines());
        if (audio) {
            ASSERT_TRUE(assistant.Await("Continous tone detected"));
        }
        EXPECT_EQ(assistant.ActiveFase(), kdfStopped);
        const KSaved saved = Saved();
        EXPECT_EQ(saved.type, audio ? kctContinuous : kctNone);
        EXPECT_EQ(saved.repetitions, audio ? 1 : 0);
        EXPECT_EQ(saved.tolerance, 0);
        EXPECT_EQ(saved.intervals, std::vector<int32_t>{300});
        assistant.SetVerbose(false);
    }
}

TEST_F(KEventHandlerTest, AHeldUpTimeOutThreadStillEndsThePhaseAtItsStartPlusTheTimeOut) {
    KRecordingAssistant assistant(0, 3, "1", "2", "3");
    assistant.SetVerbose(true);
    // The time-out threads of earlier phases end first: only this phase's
    // thread reads the stand-in clock.
    Handler().StopDetection();
    bool none = false;
    for (int i = 0; i < 1000 && !none; ++i) {
        none = cpa::KEventHandler::RunningTimers() == 0;
        if (!none)
            usleep(10000);
    }
    ASSERT_TRUE(none);
    KMovedOnFirstReading clock(rozozi::test::ProgramClock().NowMs(), 1000);
    KProgramClockBack back(clock);
    rozozi::KClock::Install(&clock);
    Handler().StartDetection(kdfDialTone);  // 3500 ms
    ASSERT_TRUE(clock.AwaitWaiters(1, 10000));
    clock.Advance(2499);
    EXPECT_EQ(assistant.ActiveFase(), kdfDialTone);
    clock.Advance(1);
    EXPECT_TRUE(assistant.Await("Timeout.")) << ::testing::PrintToString(assistant.Lines());
    EXPECT_TRUE(clock.Moved());
    Handler().StopDetection();
    assistant.SetVerbose(false);
}

TEST_F(KEventHandlerTest, ATimeOutOfAClosedPhaseNeverEndsTheNextOne) {
    KRecordingAssistant assistant(0, 3, "1", "2", "3");
    assistant.SetVerbose(true);
    auto& clock = rozozi::test::ProgramClock();
    Handler().StartDetection(kdfDialTone);  // 3500 ms
    Handler().StopDetection();              // the assistant gave up on it
    Handler().StartDetection(kdfBusyTone);  // 6000 ms
    // Had the first time-out acted, it would have found no tone and ended
    // the busy phase without a result.
    clock.Advance(3500);
    EXPECT_EQ(assistant.ActiveFase(), kdfBusyTone);
    api.audioStatus = 1;
    clock.Advance(2499);
    EXPECT_EQ(assistant.ActiveFase(), kdfBusyTone);
    clock.Advance(1);
    ASSERT_TRUE(assistant.Await("Continous tone detected"));
    int timeouts = 0;
    for (const auto& line : assistant.Lines())
        timeouts += line == "Timeout.";
    EXPECT_EQ(timeouts, 1);
    // The handler's thread ends the phase just after it writes the line;
    // the clock is the program's, so the wait is a bounded poll in real time.
    bool done = false;
    for (int i = 0; i < 500 && !done; ++i) {
        done = Handler().WaitDone(0);
        if (!done)
            usleep(10000);
    }
    EXPECT_TRUE(done);
    assistant.SetVerbose(false);
}

}  // namespace
