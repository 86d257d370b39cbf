#pragma once
// Keeps logging alive for the whole test program (its loggers come and go
// with each stack); the test folders are in place before it logs. The whole
// program runs on one virtual clock, installed before any thread starts: the
// process timer service keeps its passes on the clock it started on, so the
// clock is never swapped and time only moves forward.

#include <chrono>
#include <thread>

#include "ROzozi/KClock.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "ROzozi/tests/KTestClock.h"
#include "tests/support/KTestEnvironment.h"

namespace ss7test {

inline rozozi::KVirtualClock& Clock() {
    // Never destroyed: the timer thread waits on it until the process ends.
    static rozozi::KVirtualClock* clock = [] {
        auto* virtualClock = new rozozi::KVirtualClock(1000000);
        rozozi::KClock::Install(virtualClock);
        return virtualClock;
    }();
    return *clock;
}

// Moves virtual time by at least one timer pass and waits until the timer
// service has run the pass for the new time.
inline bool AdvanceTimers(uint64_t ms = TimerManager::PassPeriodMs) {
    TimerManager::instance();
    const uint64_t before = TimerManager::CompletedPasses();
    Clock().Advance(ms < TimerManager::PassPeriodMs ? TimerManager::PassPeriodMs : ms);
    return TimerManager::WaitForPassAfter(before, kTestPatienceMs);
}

// Waits until at least threads() threads are blocked on the clock and
// idle() holds at the same check; false when that has not happened within
// kTestPatienceMs of real time. The bound is real time, never a number of
// checks: a thread woken for work still counts as blocked until it runs, so
// the waiter count is met at once and only idle() tells it is not done, and
// on a loaded machine such a thread can wait long for a processor.
template <typename Threads, typename Idle>
bool AwaitSettled(Threads threads, Idle idle) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestPatienceMs);
    for (;;) {
        const int n = threads();
        if (Clock().AwaitWaiters(n, 1) && Clock().Waiters() >= n && idle())
            return true;
        if (std::chrono::steady_clock::now() >= giveUp)
            return false;
        // Leaves the processor to the thread that still has work.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

// Moves virtual time in steps of stepMs until the condition holds; false
// when it does not within the virtual budget. settle() runs before every
// check and lets the threads handle what is due at the present time. The
// steps are finer than a timer pass: after every pass period of steps the
// timer service has run at least one pass since the last check.
template <typename Settle, typename Condition>
bool RunInVirtualSteps(uint64_t stepMs, uint64_t budgetMs, Settle settle, Condition condition) {
    uint64_t passes = TimerManager::CompletedPasses();
    uint64_t sincePass = 0;
    for (uint64_t spent = 0; spent <= budgetMs; spent += stepMs) {
        settle();
        if (condition())
            return true;
        Clock().Advance(stepMs);
        sincePass += stepMs;
        if (sincePass >= TimerManager::PassPeriodMs) {
            if (!TimerManager::WaitForPassAfter(passes, kTestPatienceMs))
                return false;
            passes = TimerManager::CompletedPasses();
            sincePass = 0;
        }
    }
    return false;
}

inline const bool gTestFoldersReady = (rozozi::test::KTestEnvironment::Get(), Clock(), true);
inline KLogger gKeepLogging(klsSS7, -1, "TEST", "ss7");
}  // namespace ss7test
