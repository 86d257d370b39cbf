#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "KTestClock.h"

namespace {

// One thread in a timed wait of 100 ms on the clock; the test holds the wait's
// mutex when it looks, so that a waiter woken by an advance cannot leave the
// wait yet: it is still inside it, as a thread is between its wake-up and its
// return.
struct KTimedWaiter {
    explicit KTimedWaiter(rozozi::KVirtualClock& clock) : clock(clock) {
        rozozi::KClock::InitCondition(&cond);
        waiting = std::thread([this] {
            pthread_mutex_lock(&mutex);
            const uint64_t deadline = this->clock.NowMs() + 100;
            while (this->clock.WaitUntil(&cond, &mutex, deadline)) {
            }
            pthread_mutex_unlock(&mutex);
        });
    }
    ~KTimedWaiter() {
        // Past any deadline: the thread leaves its wait once the mutex is free.
        clock.Advance(1000);
        waiting.join();
        pthread_cond_destroy(&cond);
    }

    rozozi::KVirtualClock& clock;
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    std::thread waiting;
};

TEST(KVirtualClock, AWaiterCountsAsBlockedOnlyUntilItsDeadlineIsReached) {
    struct Case {
        uint64_t advanceMs;
        int blocked;
    };
    for (const Case& c : {Case{0, 1}, Case{99, 1}, Case{100, 0}, Case{250, 0}}) {
        SCOPED_TRACE(c.advanceMs);
        KTestClock clock;
        KTimedWaiter waiter(clock);
        ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
        pthread_mutex_lock(&waiter.mutex);
        clock.Advance(c.advanceMs);
        EXPECT_EQ(clock.Waiters(), c.blocked);
        // A test that waits for the thread's next wait does not take the
        // finished one for it.
        EXPECT_EQ(clock.AwaitWaiters(1, 0), c.blocked == 1);
        pthread_mutex_unlock(&waiter.mutex);
    }
}

// A service thread of the process outlives a test's clock: it waits, as
// such threads do, on a reference to the clock it found installed, in a
// loop that a false answer ends. The clock's end ends the wait, and the
// clock goes only once the thread has left it (a use after free under
// the address sanitizer otherwise, or a wait for ever).
TEST(KVirtualClock, ItsEndEndsAWaitOfAThreadThatOutlivesIt) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    rozozi::KClock::InitCondition(&cond);
    std::atomic<bool> left{false};
    std::thread service;
    {
        KTestClock clock;
        service = std::thread([&] {
            rozozi::KClock& found = rozozi::KClock::Current();
            pthread_mutex_lock(&mutex);
            const uint64_t deadline = found.NowMs() + 60000;
            while (found.WaitUntil(&cond, &mutex, deadline)) {
            }
            pthread_mutex_unlock(&mutex);
            left = true;
        });
        ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    }
    service.join();
    EXPECT_TRUE(left);
    pthread_cond_destroy(&cond);
}

// What a thread found installed stays safe to call after the clock's end,
// also between two waits: it answers as an ended clock, with the time the
// clock had, and moves no more.
TEST(KVirtualClock, TheInstalledClockAnswersAsEndedOnceTheClockIsGone) {
    rozozi::KClock* found = nullptr;
    {
        KTestClock clock(5000);
        found = &rozozi::KClock::Current();
        clock.Advance(250);
        EXPECT_EQ(found->NowMs(), 5250u);
        EXPECT_TRUE(rozozi::KVirtualClock::AdvanceInstalled(10));
        EXPECT_EQ(clock.NowMs(), 5260u);
    }
    EXPECT_FALSE(rozozi::KVirtualClock::AdvanceInstalled(10));
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond;
    rozozi::KClock::InitCondition(&cond);
    pthread_mutex_lock(&mutex);
    EXPECT_FALSE(found->WaitUntil(&cond, &mutex, 60000));
    pthread_mutex_unlock(&mutex);
    found->Sleep(60000);
    EXPECT_EQ(found->NowMs(), 5260u);
    pthread_cond_destroy(&cond);
}

}  // namespace
