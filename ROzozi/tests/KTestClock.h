#pragma once
// A virtual clock installed for the life of one test case.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"

class KTestClock : public rozozi::KVirtualClock {
public:
    explicit KTestClock(uint64_t startMs = 1000000) : rozozi::KVirtualClock(startMs) {
        rozozi::KClock::Install(this);
    }
    ~KTestClock() override { rozozi::KClock::Install(nullptr); }
};

// Real-time bound of every wait of a test for another thread.
constexpr unsigned int kTestPatienceMs = 10000;

// Runs the clock for a call on another thread that waits on it: moves it by
// stepMs each time more than `others` threads wait on the clock, until the
// call has returned. False when the call neither waits nor returns within
// the patience, or is still running once the clock has moved by limitMs.
template <class T>
bool DriveUntilReady(rozozi::KVirtualClock& clock, std::future<T>& done, uint32_t stepMs,
                     int others = 0, uint64_t limitMs = 3600000) {
    using namespace std::chrono;
    const uint64_t end = clock.NowMs() + limitMs;
    auto giveUp = steady_clock::now() + milliseconds(kTestPatienceMs);
    while (done.wait_for(milliseconds(0)) != std::future_status::ready) {
        if (clock.NowMs() >= end)
            return false;
        if (clock.Waiters() > others) {
            clock.Advance(stepMs);
            giveUp = steady_clock::now() + milliseconds(kTestPatienceMs);
        } else if (done.wait_for(milliseconds(1)) != std::future_status::ready &&
                   steady_clock::now() > giveUp) {
            return false;
        }
    }
    return true;
}

// A test clock for code on the timer service, moved one pass of the service
// at a time. It starts past the monotonic time: a timer service that an
// earlier case of the program began on the monotonic clock has its next pass
// due at once, not after the virtual time has caught up with the real one.
class KTimerServiceClock : public KTestClock {
public:
    KTimerServiceClock() : KTestClock(rozozi::KMonotonicClock().NowMs() + 1000) {
        TimerManager::instance();
        // A pass begun on the monotonic clock ends before the case counts its own.
        for (int i = 0; i < 2; ++i)
            Pass();
    }
    // Moves time by one period and returns once the service's pass at the
    // new time has run its callbacks.
    void Pass() {
        const uint64_t before = TimerManager::CompletedPasses();
        Advance(TimerManager::PassPeriodMs);
        ASSERT_TRUE(TimerManager::WaitForPassAfter(before, kTestPatienceMs));
    }
};
