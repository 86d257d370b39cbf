#pragma once
// One virtual clock for a whole test program, installed on first use and
// never removed: for programs whose threads (the timer service, driver
// waits) outlive a single test and must keep one time line.

#include <algorithm>

#include "ROzozi/KClock.h"

namespace rozozi::test {

inline KVirtualClock& ProgramClock() {
    static KVirtualClock* clock = [] {
        auto* made = new KVirtualClock(1000000);
        KClock::Install(made);
        return made;
    }();
    return *clock;
}

// A clock of one caller whose sleeps pass at once and are added up, for
// code that takes its clock and must not wait on another test's clock.
class KSkippingClock : public KClock {
public:
    uint64_t NowMs() override { return now; }
    void Sleep(uint32_t ms) override { now += ms; }
    bool WaitUntil(pthread_cond_t*, pthread_mutex_t*, uint64_t deadline) override {
        now = std::max<uint64_t>(now, deadline);
        return false;
    }
    uint64_t now = 0;
};

}  // namespace rozozi::test
