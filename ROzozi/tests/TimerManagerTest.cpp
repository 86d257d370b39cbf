#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "KLogTestSupport.h"
#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"

using rozozi::test::KTestEnvironment;
using rozozi::test::LogLines;

namespace {

// The order in which callbacks ran, by the name their data points to.
struct Fired {
    std::mutex mutex;
    std::vector<std::string> names;
    void Add(const std::string& n) {
        std::lock_guard<std::mutex> hold(mutex);
        names.push_back(n);
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> hold(mutex);
        return names;
    }
};
Fired fired;

// The timer service's log: named after the executable and "rozozi".
std::vector<std::string> TimerLogLines() {
    return LogLines(std::string(program_invocation_short_name) + ".rozozi");
}

struct Named {
    std::string name;
};
void Record(void* data) { fired.Add(static_cast<Named*>(data)->name); }
void Throw(void*) { throw std::runtime_error("boom"); }
void ThrowOther(void*) { throw 42; }

// A clock that can fail once, for a failure outside the callbacks.
class KFailingClock : public rozozi::KVirtualClock {
public:
    using KVirtualClock::KVirtualClock;
    uint64_t NowMs() override {
        if (failNext.exchange(false)) throw std::runtime_error("clock failure");
        return KVirtualClock::NowMs();
    }
    std::atomic<bool> failNext{false};
};

class TimerManagerTest : public ::testing::Test {
protected:
    // The clock lives as long as the process: the timer thread outlives the test.
    void Use(uint64_t startMs) {
        // The service lives once per process: ctest gives every test its own.
        static bool used = false;
        if (std::exchange(used, true)) GTEST_SKIP() << "needs a process of its own";
        clock = new KFailingClock(startMs);
        rozozi::KClock::Install(clock);
        timers = TimerManager::instance();
    }
    void SetUp() override { Use(1000); }
    // The cases after this one, and the next rounds of a repeated run, live
    // on the monotonic clock again: on this clock, which nothing moves any
    // more, every timed wait of theirs would never end. The timers armed
    // here point into the case's stack: they are left behind by a stop
    // before the time can jump past them, and the service is started anew
    // for the cases that use it next.
    void TearDown() override {
        if (!clock) return;
        EXPECT_TRUE(TimerManager::stop());
        rozozi::KClock::Install(nullptr);
        EXPECT_TRUE(TimerManager::start());
    }
    // One pass of the timer thread after moving the clock by ms.
    void Pass(uint64_t ms = TimerManager::PassPeriodMs) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock->Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
    }
    unsigned int Arm(unsigned int ms, Named& n) { return timers->startTimer(ms, &n, &Record); }

    KFailingClock* clock = nullptr;
    TimerManager* timers = nullptr;
};

TEST_F(TimerManagerTest, IdsStartAtOneAndIncrease) {
    Named a{"a"};
    EXPECT_EQ(Arm(100, a), 1u);
    EXPECT_EQ(Arm(100, a), 2u);
    EXPECT_EQ(Arm(100, a), 3u);
}

TEST_F(TimerManagerTest, ZeroTimerFiresInTheNextPass) {
    Named a{"zero"};
    Arm(0, a);
    EXPECT_TRUE(fired.Names().empty());
    Pass();
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"zero"});
}

TEST_F(TimerManagerTest, TimerFiresInTheFirstPassAtOrAfterItsExpiry) {
    Named a{"a"}, b{"b"}, c{"c"};
    Arm(60, b);
    Arm(50, a);
    Arm(76, c);
    Pass();  // 25
    Pass();  // 50
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"a"});
    Pass();  // 75
    EXPECT_EQ(fired.Names(), (std::vector<std::string>{"a", "b"}));
    Pass();  // 100
    EXPECT_EQ(fired.Names(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
}

TEST_F(TimerManagerTest, EqualExpiriesFireInArmingOrder) {
    std::vector<Named> names{{"1"}, {"2"}, {"3"}, {"4"}};
    for (auto& n : names) Arm(25, n);
    Pass();
    EXPECT_EQ(fired.Names(), (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST_F(TimerManagerTest, StopHandsBackTheDataOnceAndTheTimerNeverFires) {
    Named a{"stopped"}, b{"fired"};
    const unsigned int stopped = Arm(25, a);
    const unsigned int done = Arm(0, b);
    EXPECT_EQ(timers->stopTimer(stopped), &a);
    EXPECT_EQ(timers->stopTimer(stopped), nullptr);
    EXPECT_EQ(timers->stopTimer(TimerManager::INVALID_TIMER_ID), nullptr);
    Pass();
    Pass();
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"fired"});
    EXPECT_EQ(timers->stopTimer(done), nullptr);
}

TEST_F(TimerManagerTest, ThrowingCallbacksAreLoggedAndTheOthersRun) {
    Named a{"before"}, b{"after"};
    Arm(0, a);
    timers->startTimer(0, nullptr, &Throw);
    timers->startTimer(0, nullptr, &ThrowOther);
    Arm(0, b);
    Pass();
    Named c{"next pass"};
    Arm(0, c);
    Pass();
    EXPECT_EQ(fired.Names(), (std::vector<std::string>{"before", "after", "next pass"}));
    size_t known = 0, unknown = 0;
    for (const auto& line : TimerLogLines()) {
        known += line.ends_with("|TIMER   | TimerManager callback exception: boom");
        unknown += line.ends_with("|TIMER   | TimerManager callback unknown error.");
    }
    EXPECT_EQ(known, 1u);
    EXPECT_EQ(unknown, 1u);
}

TEST_F(TimerManagerTest, CallbacksRunWithTheTimerLockReleased) {
    std::promise<void> armedElsewhere;
    struct Gate {
        std::shared_future<void> open;
        std::atomic<bool> passed{false};
    } gate{armedElsewhere.get_future().share()};
    timers->startTimer(0, &gate, [](void* data) {
        auto* g = static_cast<Gate*>(data);
        g->passed = g->open.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    });
    const uint64_t before = TimerManager::CompletedPasses();
    clock->Advance(TimerManager::PassPeriodMs);
    // The callback is now waiting: another thread can still arm and stop.
    Named other{"other"};
    std::thread([&] {
        unsigned int id = Arm(1000, other);
        timers->stopTimer(id);
        armedElsewhere.set_value();
    }).join();
    ASSERT_TRUE(TimerManager::WaitForPassAfter(before, 5000));
    EXPECT_TRUE(gate.passed);
}

TEST_F(TimerManagerTest, AfterStopNothingIsArmedOrStopped) {
    Named a{"a"};
    const unsigned int id = Arm(1000, a);
    EXPECT_TRUE(TimerManager::stop());
    EXPECT_FALSE(TimerManager::stop());
    EXPECT_EQ(Arm(10, a), TimerManager::INVALID_TIMER_ID);
    EXPECT_EQ(timers->stopTimer(id), nullptr);
    // Started again, the service serves its own timers, none of the stopped one's.
    ASSERT_TRUE(TimerManager::start());
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
    Named b{"b"};
    ASSERT_NE(Arm(10, b), TimerManager::INVALID_TIMER_ID);
    Pass(1000);
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"b"});
}

TEST_F(TimerManagerTest, FailureOutsideTheCallbacksGoesToCrashLogAndTheThreadServesOn) {
    Named a{"survivor"};
    Arm(100, a);
    clock->failNext = true;
    // The failed pass counts no pass; serve on until the timer has fired.
    for (int i = 0; i < 40 && fired.Names().empty(); ++i) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock->Advance(TimerManager::PassPeriodMs);
        TimerManager::WaitForPassAfter(before, 200);
    }
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"survivor"});
    const std::string crash =
        KTestEnvironment::ReadFile(KTestEnvironment::Get().LogDir() + "/crash.log");
    EXPECT_NE(crash.find("***** Pelmo application error *****"), std::string::npos) << crash;
    EXPECT_NE(crash.find("\tException on timer thread: clock failure\n"), std::string::npos)
        << crash;
}

class TimerManagerWrapTest : public TimerManagerTest {
protected:
    // 100 ms before the 32-bit tick wraps.
    void SetUp() override { Use(0xFFFFFFFFull + 1 - 100); }
};

TEST_F(TimerManagerWrapTest, TimerAcrossTheTickWrapFiresAfterItsTimeNotAtTheWrap) {
    Named across{"across"}, before{"before"};
    Arm(200, across);
    Arm(90, before);
    Pass(100);  // the tick wraps to 0
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"before"});
    Pass(75);  // 175 ms after arming
    EXPECT_EQ(fired.Names(), std::vector<std::string>{"before"});
    Pass(25);  // 200 ms
    EXPECT_EQ(fired.Names(), (std::vector<std::string>{"before", "across"}));
    size_t inversions = 0;
    for (const auto& line : TimerLogLines())
        inversions += line.find("| TimerManager flag inversion. now(0) < last(") != std::string::npos;
    EXPECT_EQ(inversions, 1u);
}

// The timer thread is never joined: it still waits on the process clock
// while the process exits and destroys its static objects. This object is
// built before the library's (the test's objects come first in the link), so
// at exit it is destroyed after them and waits for one more pass there.
struct KPassAfterStatics {
    std::atomic<bool> armed{false};
    ~KPassAfterStatics() {
        if (armed && !TimerManager::WaitForPassAfter(TimerManager::CompletedPasses(), 2000))
            _exit(3);
    }
} gPassAfterStatics;

TEST(TimerManagerExitTest, ProcessExitsCleanlyWhileTheThreadWaitsOnTheSystemClock) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TimerManager::instance();
            ASSERT_TRUE(TimerManager::WaitForPassAfter(TimerManager::CompletedPasses(), 5000));
            gPassAfterStatics.armed = true;
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
