#pragma once
// A virtual clock installed for the life of one test case.

#include "ROzozi/KClock.h"

class KTestClock : public rozozi::KVirtualClock {
public:
    explicit KTestClock(uint64_t startMs = 1000000) : rozozi::KVirtualClock(startMs) {
        rozozi::KClock::Install(this);
    }
    ~KTestClock() override { rozozi::KClock::Install(nullptr); }
};

// Real-time bound of every wait of a test for another thread.
constexpr unsigned int kTestPatienceMs = 10000;
