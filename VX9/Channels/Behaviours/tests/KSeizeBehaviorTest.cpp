#include <gtest/gtest.h>

#include <future>
#include <stdexcept>

#include "ROzozi/KClock.h"
#include "VX9/Channels/Behaviours/tests/KBehaviorTestSupport.h"
#include "VX9/vx9api.h"

namespace vx9test {
namespace {

class KSeizeBehaviorTest : public ::testing::Test {
protected:
    KManualTimers timers;
    KTestChannel channel{nullptr, KChannelPlace{}};
};

TEST_F(KSeizeBehaviorTest, AnAsynchronousSeizeStartsAnOutgoingCallAndReportsItsResultAsEvents) {
    channel.seize.Seize("a=\"1\"");
    channel.seize.OnSeizeResult(true, 0);
    channel.seize.Seize("");
    channel.seize.OnSeizeResult(false, 3);
    EXPECT_EQ(channel.journal,
              (std::vector<std::string>{"seize a=\"1\"", "call begin 2", "event 9 0", "seize ",
                                        "call begin 2", "event 10 3"}));
}

TEST_F(KSeizeBehaviorTest, ASynchronousSeizeAnswersByItsResultAndQueuesNoEvent) {
    struct Case {
        bool seized;
        int reason;
        int answer;
    } cases[] = {{true, 0, ksSuccess}, {false, 1, ksLocked}, {false, 2, ksInvalidState},
                 {false, 3, ksBusy},   {false, 4, ksLocked}, {false, 0, ksFail},
                 {false, 9, ksFail}};
    for (const Case& c : cases) {
        channel.journal.clear();
        channel.onSeize = [&] { channel.seize.OnSeizeResult(c.seized, c.reason); };
        EXPECT_EQ(channel.seize.SyncSeize("x"), c.answer) << "reason " << c.reason;
        EXPECT_EQ(channel.journal, (std::vector<std::string>{"seize x", "call begin 2"}));
    }
}

// Waits run on a virtual clock, so the seize time-out passes at once.
class KSyncSeizeWaitTest : public KSeizeBehaviorTest {
protected:
    KSyncSeizeWaitTest() { rozozi::KClock::Install(&clock); }
    ~KSyncSeizeWaitTest() override { rozozi::KClock::Install(nullptr); }

    std::future<int> SeizeInOtherThread() {
        auto answer =
            std::async(std::launch::async, [this] { return channel.seize.SyncSeize(""); });
        EXPECT_TRUE(clock.AwaitWaiters(1, 5000));
        return answer;
    }

    rozozi::KVirtualClock clock;
};

TEST_F(KSyncSeizeWaitTest, NoResultWithinTheTimeoutAnswersTimeOutAndALateResultIsHarmless) {
    channel.seize.SetTimeout(3000);
    std::future<int> answer = SeizeInOtherThread();
    clock.Advance(2999);
    ASSERT_TRUE(clock.AwaitWaiters(1, 5000));
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    clock.Advance(1);
    EXPECT_EQ(answer.get(), ksTimeOut);
    // The wait handle is gone: the late result signals nothing.
    channel.seize.OnSeizeResult(true, 0);
    EXPECT_EQ(channel.journal, (std::vector<std::string>{"seize ", "call begin 2"}));
}

TEST_F(KSyncSeizeWaitTest, AResultDuringTheWaitEndsIt) {
    std::future<int> answer = SeizeInOtherThread();
    channel.seize.OnSeizeResult(false, 2);
    EXPECT_EQ(answer.get(), ksInvalidState);
}

TEST_F(KSeizeBehaviorTest, ASeizeTheSignallingRefusesPassesItsException) {
    channel.onSeize = [] { throw KBaseException("no line"); };
    EXPECT_THROW(channel.seize.SyncSeize(""), KBaseException);
    EXPECT_EQ(channel.journal, std::vector<std::string>{"seize "});
}

TEST_F(KSeizeBehaviorTest, ATimeoutAboveSixtySecondsKeepsTheDefaultWithAWarning) {
    channel.seize.SetTimeout(60000);
    EXPECT_EQ(channel.seize.GetTimeout(), 60000u);
    EXPECT_TRUE(channel.lines.empty());
    channel.seize.SetTimeout(60001);
    EXPECT_EQ(channel.seize.GetTimeout(), 7000u);
    EXPECT_EQ(channel.lines,
              std::vector<std::string>{
                  "1 \"SeizeTimeout\"=60001, invalid value (>60s), using default(7s)"});
}

}  // namespace
}  // namespace vx9test
