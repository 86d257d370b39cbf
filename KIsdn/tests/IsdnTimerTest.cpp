// The stack's timers on the timer service, in virtual time.
#include "KIsdn/System/IsdnTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KIsdn/System/IsdnConfig.h"
#include "KIsdnHarness.h"
#include "KStackProbe.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KTestClock.h"

using namespace isdntest;

namespace {
class IsdnTimers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(isdn.Start(), 1);
        ISDNInterfaceConfig config;
        config.T200 = 1500;
        config.RejectRecovery = 700;
        config.T303 = 2500;
        config.FailHysteresis = 300;
        ASSERT_EQ(isdn.EnableLink(kNai, ivUser, config), 1);
    }
    // The common runtime's finalisation waits for threads that sleep in
    // virtual time: time moves on until the stack is down.
    void TearDown() override { StopWhileTimeRuns(); }
    void StopWhileTimeRuns() {
        std::atomic<bool> stopped{false};
        std::thread ticker([&] {
            while (!stopped) {
                clock.Advance(TimerManager::PassPeriodMs);
                clock.AwaitWaiters(clock.Waiters() + 1, 10);
            }
        });
        isdn.Stop();
        stopped = true;
        ticker.join();
    }
    // Moves virtual time and waits for the timer pass at the new time; the
    // service passes every 25 ms of clock time, so steps are at least that.
    void Advance(uint64_t ms) {
        const uint64_t before = TimerManager::CompletedPasses();
        clock.Advance(ms);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, kPatienceMs));
    }

    static constexpr int kNai = 6;
    KTestClock clock;
    KIsdnHarness isdn{KIsdnApi::Linked()};
    KStackProbe probe;
};
}  // namespace

TEST_F(IsdnTimers, ExpiryRecordsCarryTheTimerAndRunOnTheConfiguredDuration) {
    struct Case {
        const char* name;
        bool lapd;
        int timer;
        int callId;
        uint32_t ms;
    };
    const Case cases[] = {
        {"T200", true, 0, 0, 1500},           {"reject recovery", true, 2, 0, 700},
        {"T203 default", true, 1, 0, 10000},  {"T303", false, 7, 42, 2500},
        {"link failure", false, 12, -1, 300},
    };
    for (const Case& c : cases) {
        unsigned int id = 0;
        if (c.lapd)
            IsdnTimer_startLapd(id, c.timer, kNai);
        else
            IsdnTimer_startQ931(id, c.timer, kNai, c.callId);
        ASSERT_NE(id, 0u) << c.name;
        Advance(c.ms - TimerManager::PassPeriodMs);
        EXPECT_EQ(TimerManager::ArmedTimers(), 1u) << c.name;
        Advance(TimerManager::PassPeriodMs);
        auto expiry = probe.routed.Wait(kPatienceMs);
        ASSERT_TRUE(expiry.has_value()) << c.name;
        EXPECT_EQ(expiry->type, ISDN_TIMER_EXPIRED);
        EXPECT_EQ(expiry->source, imTimer);
        EXPECT_EQ(expiry->destination, c.lapd ? imLapd : imQ931) << c.name;
        EXPECT_EQ(expiry->nai, kNai);
        EXPECT_EQ(expiry->timerId, c.timer) << c.name;
        EXPECT_EQ(expiry->callId, c.lapd ? 0 : c.callId) << c.name;
    }
}

TEST_F(IsdnTimers, StartingAgainReplacesAndStoppingCancels) {
    unsigned int id = 0;
    IsdnTimer_startLapd(id, 0, kNai);
    const unsigned int first = id;
    Advance(1000);
    IsdnTimer_startLapd(id, 0, kNai);  // restarted: 1500 from now
    EXPECT_NE(id, first);
    EXPECT_EQ(TimerManager::ArmedTimers(), 1u);
    Advance(1499);
    EXPECT_EQ(TimerManager::ArmedTimers(), 1u);
    IsdnTimer_stop(id);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
    Advance(5000);
    EXPECT_TRUE(probe.Drain(kPatienceMs));
    EXPECT_TRUE(probe.Taken().empty());
}

// The record of a timer that fired just before its stop is still delivered.
TEST_F(IsdnTimers, ExpiryJustBeforeTheStopIsDelivered) {
    // Hold the stack thread so that the expiry waits in the queue.
    static std::mutex gate;
    std::unique_lock<std::mutex> closed(gate);
    IsdnThread_setEntry(imQ931, [](IsdnEvent&) { std::lock_guard<std::mutex> pass(gate); });
    IsdnQueue_post<IsdnEvent>(kNai, 190, imUser, imQ931);  // the thread blocks on it
    unsigned int id = 0;
    IsdnTimer_startLapd(id, 0, kNai);
    Advance(1500);
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
    IsdnTimer_stop(id);
    EXPECT_EQ(id, 0u);
    closed.unlock();
    auto expiry = probe.routed.Wait(kPatienceMs);
    ASSERT_TRUE(expiry.has_value());
    EXPECT_EQ(expiry->timerId, 0);
    EXPECT_EQ(expiry->destination, imLapd);
}

TEST_F(IsdnTimers, OutOfRangeTimersAreNotStarted) {
    unsigned int id = 0;
    IsdnTimer_startLapd(id, 3, kNai);
    EXPECT_EQ(id, 0u);
    IsdnTimer_startQ931(id, kQ931TimerCount, kNai, 1);
    EXPECT_EQ(id, 0u);
    IsdnTimer_startQ931(id, 0, 256, 1);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
}

// Timers still running at shutdown give their records back (the leak checker
// watches).
TEST_F(IsdnTimers, ShutdownTakesBackRunningTimers) {
    unsigned int a = 0, b = 0;
    IsdnTimer_startLapd(a, 1, kNai);
    IsdnTimer_startQ931(b, 5, kNai, 3);
    EXPECT_EQ(TimerManager::ArmedTimers(), 2u);
    StopWhileTimeRuns();
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
}

TEST_F(IsdnTimers, NewConfigurationAppliesToTimersStartedAfterIt) {
    unsigned int running = 0;
    IsdnTimer_startLapd(running, 0, kNai);  // 1500
    ISDNInterfaceConfig config;
    config.T200 = 400;
    isdn.api.SetConfig(kNai, &config);
    unsigned int fresh = 0;
    IsdnTimer_startLapd(fresh, 0, kNai);
    Advance(400);
    EXPECT_EQ(TimerManager::ArmedTimers(), 1u);
    Advance(1100);
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
    isdn.api.SetConfig(kNai, nullptr);  // ignored
    unsigned int again = 0;
    IsdnTimer_startLapd(again, 0, kNai);
    Advance(375);
    EXPECT_EQ(TimerManager::ArmedTimers(), 1u);
    Advance(25);
    EXPECT_EQ(TimerManager::ArmedTimers(), 0u);
}
