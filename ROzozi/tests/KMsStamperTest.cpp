#include <gtest/gtest.h>

#include <cstdint>

#include "ROzozi/KMsStamper.h"

namespace {

// A counter of 1000 ticks per millisecond, moved by the test.
uint64_t ticks = 0;
uint64_t Ticks() {
    return ticks;
}

// The system's clock as far as the stamper can tell, on the test's time,
// counting its readings.
class KCountedClock : public rozozi::KClock {
public:
    explicit KCountedClock(bool system) : system(system) {}
    uint64_t NowMs() override {
        ++reads;
        return ms;
    }
    void Sleep(uint32_t) override {}
    bool WaitUntil(pthread_cond_t*, pthread_mutex_t*, uint64_t) override { return false; }
    bool IsSystemClock() const override { return system; }

    uint64_t ms = 5000;
    int reads = 0;
    bool system;
};

// Both moved together, as real time passes.
void Pass(KCountedClock& clock, uint64_t us) {
    ticks += us;
    clock.ms = ticks / 1000;
}

class KMsStamperTest : public ::testing::Test {
protected:
    // 0.9 ms into a millisecond of the clock.
    void SetUp() override { ticks = 5000900; }
    // Readings 64 ms apart give the counter's rate: a reading then serves
    // for 1000 / 8 ticks.
    static void Measure(rozozi::KMsStamper& stamper, KCountedClock& read) {
        stamper.NowMs(read);
        Pass(read, rozozi::KMsStamper::CalibrationMs * 1000);
        stamper.NowMs(read);
        read.reads = 0;
    }
    KCountedClock clock{true};
};

TEST_F(KMsStamperTest, EveryStampReadsTheClockUntilTheCounterIsMeasured) {
    rozozi::KMsStamper stamper(&Ticks);
    for (int n = 0; n < 4; ++n) {
        Pass(clock, 10);
        EXPECT_EQ(stamper.NowMs(clock), clock.ms);
    }
    EXPECT_EQ(clock.reads, 4);
}

TEST_F(KMsStamperTest, AReadingServesForAnEighthOfAMillisecondOfTheCounter) {
    rozozi::KMsStamper stamper(&Ticks);
    Measure(stamper, clock);
    const uint64_t read = clock.ms;
    // 124 us on, the clock's millisecond has changed; the stamp has not.
    Pass(clock, 124);
    ASSERT_EQ(clock.ms, read + 1);
    EXPECT_EQ(stamper.NowMs(clock), read);
    EXPECT_EQ(clock.reads, 0);
    Pass(clock, 1);
    EXPECT_EQ(stamper.NowMs(clock), clock.ms);
    EXPECT_EQ(clock.reads, 1);
}

TEST_F(KMsStamperTest, TheClockIsReadAgainWhereTheCounterCannotBeTrusted) {
    struct Case {
        const char* what;
        bool systemClock;
        bool counter;
        int64_t counterMoveUs;
    };
    const Case cases[] = {
        {"a clock other than the system's", false, true, 1},
        {"no counter on the host", true, false, 1},
        {"a counter that moved back", true, true, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ticks = 5000000;
        KCountedClock tested(c.systemClock);
        rozozi::KMsStamper stamper(c.counter ? &Ticks : nullptr);
        Measure(stamper, tested);
        ticks = static_cast<uint64_t>(static_cast<int64_t>(ticks) + c.counterMoveUs);
        tested.ms += 1;
        EXPECT_EQ(stamper.NowMs(tested), tested.ms);
        EXPECT_EQ(tested.reads, 1);
    }
}

}  // namespace
