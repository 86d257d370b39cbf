#pragma once
// One virtual clock for a whole test program, installed on first use and
// never removed: for programs whose threads (the timer service, driver
// waits) outlive a single test and must keep one time line.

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

}  // namespace rozozi::test
