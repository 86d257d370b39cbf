#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "KTestClock.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"

namespace {

template <typename T>
bool Ready(std::future<T>& f, unsigned int ms = kTestPatienceMs) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

}  // namespace

TEST(KHostSystemTime, DiffTimeAcrossTheWrapIsOneShort) {
    struct Case {
        unsigned int first, second, diff;
    };
    const Case cases[] = {
        {4294967290u, 5u, 10u}, {5u, 5u, 0u},          {5u, 10u, 5u},
        {4294967295u, 0u, 0u},  {1u, 0u, 4294967294u},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KHostSystem::diffTime(c.first, c.second), c.diff) << c.first << " " << c.second;
}

TEST(KHostSystemTime, AddMilisecToTimeCarriesIntoSeconds) {
    struct Case {
        timespec start;
        unsigned int ms;
        timespec result;
    };
    const Case cases[] = {
        {{10, 600000000}, 1500, {12, 100000000}},
        {{10, 0}, 999, {10, 999000000}},
        {{0, 999999999}, 1, {1, 999999}},
        {{0, 0}, 4294967295u, {4294967, 295000000}},
    };
    for (const Case& c : cases) {
        timespec t = c.start;
        KHostSystem::AddMilisecToTime(&t, c.ms);
        EXPECT_EQ(t.tv_sec, c.result.tv_sec) << c.ms;
        EXPECT_EQ(t.tv_nsec, c.result.tv_nsec) << c.ms;
    }
}

TEST(KHostSystemTime, DiffTimeMilisecUsesMilliseconds) {
    timespec a{10, 600000000};
    timespec b{12, 100999999};
    EXPECT_EQ(KHostSystem::diffTimeMilisec(a, b), 1500u);
}

TEST(KHostSystemTime, TickFollowsTheInstalledClockAndWraps) {
    KTestClock clock(4294967290ull);
    EXPECT_EQ(KHostSystem::GetTick(), 4294967290u);
    clock.Advance(11);
    EXPECT_EQ(KHostSystem::GetTick(), 5u);
    EXPECT_EQ(KHostSystem::diffTime(4294967290u), 10u);
}

TEST(KHostSystemTime, DelayEndsWhenVirtualTimeHasPassed) {
    KTestClock clock;
    uint64_t start = clock.NowMs();
    auto done = std::async(std::launch::async, [&] {
        KHostSystem::Delay(60000);
        return clock.NowMs();
    });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(59999);
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(1);
    ASSERT_TRUE(Ready(done));
    EXPECT_EQ(done.get(), start + 60000);
}

TEST(KHostSystemTime, RealDelaySleepsAtLeastTheTime) {
    auto before = std::chrono::steady_clock::now();
    unsigned int tick = KHostSystem::GetTick();
    KHostSystem::Delay(30);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
    EXPECT_GE(KHostSystem::diffTime(tick), 29u);
}

TEST(KHostSystemTime, GetTimeLeavesTheDayOfWeekAlone) {
    rozozi::time::KSystemTime t{};
    t.dayOfWeek = 77;
    KHostSystem::GetTime(&t);
    EXPECT_EQ(t.dayOfWeek, 77);
    EXPECT_GE(t.year, 2024);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    KHostSystem::GetTime(nullptr);
}
