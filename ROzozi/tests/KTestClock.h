#pragma once
// A virtual clock installed for the life of one test case.

#include <gtest/gtest.h>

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
