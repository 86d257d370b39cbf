#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <vector>

#include "KTestClock.h"
#include "ROzozi/KHostSystem.h"

namespace {

constexpr unsigned int kForever = 4294967295u;

template <typename T>
bool Ready(std::future<T>& f, unsigned int ms = kTestPatienceMs) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

struct KHostSystemEvent : ::testing::Test {
    void* event = KHostSystem::CreateSystemEvent("ignored");
    ~KHostSystemEvent() override { KHostSystem::CloseSystemEvent(event); }
};

struct KHostSystemSemaphore : ::testing::Test {
    void* semaphore = KHostSystem::CreateCountSemaphore(0, 3, "ignored");
    ~KHostSystemSemaphore() override { KHostSystem::DeleteSemaphore(semaphore); }
};

}  // namespace

TEST(KHostSystemSync, LocalMutexIsRecursive) {
    void* mutex = KHostSystem::CreateLocalMutex();
    ASSERT_NE(mutex, nullptr);
    KHostSystem::EnterLocalMutex(mutex);
    KHostSystem::EnterLocalMutex(mutex);
    KHostSystem::LeaveLocalMutex(mutex);
    // Still held once: another thread cannot take it.
    auto other = std::async(std::launch::async, [mutex] {
        auto* m = static_cast<pthread_mutex_t*>(mutex);
        int rc = pthread_mutex_trylock(m);
        if (rc == 0)
            pthread_mutex_unlock(m);
        return rc;
    });
    EXPECT_NE(other.get(), 0);
    KHostSystem::LeaveLocalMutex(mutex);
    KHostSystem::DeleteLocalMutex(mutex);
}

TEST_F(KHostSystemEvent, PulseWithoutWaiterServesExactlyOneWait) {
    KHostSystem::PulseSystemEvent(event);
    KHostSystem::PulseSystemEvent(event);
    EXPECT_EQ(KHostSystem::WaitEvent(event, 0), 0);
    EXPECT_EQ(KHostSystem::WaitEvent(event, 0), 2);
}

TEST_F(KHostSystemEvent, ClearEventTimesOutOnTheClock) {
    KTestClock clock;
    auto wait = std::async(std::launch::async, [&] {
        int result = KHostSystem::WaitEvent(event, 1000);
        return std::make_pair(result, clock.NowMs());
    });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(999);
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(1);
    ASSERT_TRUE(Ready(wait));
    auto [result, at] = wait.get();
    EXPECT_EQ(result, 2);
    EXPECT_EQ(at, 1000000u + 1000u);
}

TEST_F(KHostSystemEvent, ADeadlineAlreadyReachedTakesOnlyAKeptPulse) {
    KTestClock clock;
    struct {
        bool pulsed;
        uint64_t behind;  // ms the deadline lies behind the clock
        int result;
    } const cases[] = {{true, 1, 0}, {false, 0, 2}, {false, 1, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "pulsed " << c.pulsed << ", behind " << c.behind);
        if (c.pulsed)
            KHostSystem::PulseSystemEvent(event);
        // Counted as what is left until the deadline, a deadline behind the
        // clock would be a wait of about for ever.
        auto wait = std::async(std::launch::async, [&] {
            return KHostSystem::WaitEventUntil(event, clock.NowMs() - c.behind);
        });
        const bool ended = Ready(wait);
        if (!ended)
            KHostSystem::PulseSystemEvent(event);  // sets the waiter free
        ASSERT_TRUE(ended);
        EXPECT_EQ(wait.get(), c.result);
    }
}

TEST_F(KHostSystemEvent, PulseWakesEveryWaiter) {
    KTestClock clock;
    std::vector<std::future<int>> waits;
    for (int i = 0; i < 3; ++i)
        waits.push_back(
            std::async(std::launch::async, [&] { return KHostSystem::WaitEvent(event, 5000); }));
    ASSERT_TRUE(clock.AwaitWaiters(3, kTestPatienceMs));
    KHostSystem::PulseSystemEvent(event);
    for (auto& w : waits) {
        ASSERT_TRUE(Ready(w));
        EXPECT_EQ(w.get(), 0);
    }
    // Woken waiters reset the event.
    EXPECT_EQ(KHostSystem::WaitEvent(event, 0), 2);
}

TEST_F(KHostSystemEvent, UnlimitedWaitEndsOnPulse) {
    auto wait =
        std::async(std::launch::async, [&] { return KHostSystem::WaitEvent(event, kForever); });
    EXPECT_FALSE(Ready(wait, 20));
    KHostSystem::PulseSystemEvent(event);
    ASSERT_TRUE(Ready(wait));
    EXPECT_EQ(wait.get(), 0);
}

TEST(KHostSystemSync, NullEventsAreRefused) {
    KHostSystem::PulseSystemEvent(nullptr);
    EXPECT_EQ(KHostSystem::CloseSystemEvent(nullptr), 1);
}

TEST_F(KHostSystemSemaphore, ReleaseStopsAtTheMaximum) {
    EXPECT_TRUE(KHostSystem::ReleaseSemaphore(semaphore, 5));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(KHostSystem::WaitOnSemaphore(semaphore, 0), 0) << i;
    EXPECT_EQ(KHostSystem::WaitOnSemaphore(semaphore, 0), 1);
}

TEST_F(KHostSystemSemaphore, TimedWaitTakesAReleaseOrTimesOut) {
    KTestClock clock;
    auto taken = std::async(std::launch::async,
                            [&] { return KHostSystem::WaitOnSemaphore(semaphore, 500); });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    KHostSystem::ReleaseSemaphore(semaphore, 1);
    ASSERT_TRUE(Ready(taken));
    EXPECT_EQ(taken.get(), 0);

    auto missed = std::async(std::launch::async,
                             [&] { return KHostSystem::WaitOnSemaphore(semaphore, 500); });
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(500);
    ASSERT_TRUE(Ready(missed));
    EXPECT_EQ(missed.get(), 1);
}
