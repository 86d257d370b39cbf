/*
 * Checks how KSemaphore counts, times out and shares its units by name, and how KSystemEvent keeps
 * a pulse. The cases about long waits install a KTestClock, start the wait on another thread, let
 * the clock report one waiter and then advance it, so that a wait of a minute takes no real
 * minute. Waits of 0 ms serve as probes that tell whether a unit is there without blocking.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "KTestClock.h"
#include "ROzozi/KSemaphore.h"
#include "ROzozi/KSystemEvent.h"

namespace {

// The pid keeps the names of test processes that run at the same time apart.
std::string UniqueName(const char* what) {
    return "rozozi-test-" + std::string(what) + "-" + std::to_string(getpid());
}

template <typename T>
bool Ready(std::future<T>& f) {
    return f.wait_for(std::chrono::milliseconds(kTestPatienceMs)) == std::future_status::ready;
}

}  // namespace

TEST(KSemaphore, ReleasesAboveTheMaximumAreLost) {
    rozozi::KSemaphore semaphore(3);
    for (int i = 0; i < 5; ++i)
        semaphore.Release();
    // Five releases on a maximum of 3 leave 3 units. The bound of 10 ends the loop even if the
    // waits went on succeeding.
    int taken = 0;
    while (taken < 10 && semaphore.Wait(0))
        ++taken;
    EXPECT_EQ(taken, 3);
}

TEST(KSemaphore, TimedWaitEndsOnTheClock) {
    KTestClock clock;
    rozozi::KSemaphore semaphore(1);
    auto wait = std::async(std::launch::async, [&] { return semaphore.Wait(2000); });
    // Without this the clock could move before the wait has begun, and the wait would miss the
    // advance.
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(2000);
    ASSERT_TRUE(Ready(wait));
    EXPECT_FALSE(wait.get());
}

TEST(KSemaphore, NamedSemaphoreIsSharedByName) {
    std::string name = UniqueName("shared");
    rozozi::KSemaphore creator(name, 1, true);
    rozozi::KSemaphore opener(name, 1, false);
    ASSERT_TRUE(creator.IsUsable());
    ASSERT_TRUE(opener.IsUsable());
    EXPECT_FALSE(opener.Wait(0));
    creator.Release();
    EXPECT_TRUE(opener.Wait(1000));
    EXPECT_FALSE(creator.Wait(0));
}

TEST(KSemaphore, CreatingAgainGivesAFreshSemaphore) {
    std::string name = UniqueName("fresh");
    rozozi::KSemaphore first(name, 1, true);
    first.Release();
    rozozi::KSemaphore second(name, 1, true);
    EXPECT_FALSE(second.Wait(0));
    // The first keeps its old, now nameless, semaphore with its unit.
    EXPECT_TRUE(first.Wait(0));
}

TEST(KSemaphore, NamedWaitFollowsTheInstalledClock) {
    KTestClock clock;
    rozozi::KSemaphore semaphore(UniqueName("clock"), 1, true);
    auto missed = std::async(std::launch::async, [&] { return semaphore.Wait(60000); });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(60000);
    ASSERT_TRUE(Ready(missed));
    EXPECT_FALSE(missed.get());

    auto taken = std::async(std::launch::async, [&] { return semaphore.Wait(60000); });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    semaphore.Release();
    ASSERT_TRUE(Ready(taken));
    EXPECT_TRUE(taken.get());
}

TEST(KSystemEvent, WaitSeesAPulse) {
    rozozi::KSystemEvent event("ignored");
    EXPECT_FALSE(event.Wait(0));
    event.Pulse();
    EXPECT_TRUE(event.Wait(0));
    // The wait before this one used up the pulse.
    EXPECT_FALSE(event.Wait(0));
}
