#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "KTestClock.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KReadWriteLock.h"
#include "ROzozi/KThreadMutex.h"

namespace {

template <typename T>
bool Ready(std::future<T>& f, unsigned int ms = kTestPatienceMs) {
    return f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
}

// A future still pending after a short while: the other thread is blocked.
template <typename T>
bool Blocked(std::future<T>& f) {
    return !Ready(f, 50);
}

struct CountingMutex : rozozi::KMutex {
    void Lock() override { ++locks; }
    void Unlock() override { ++unlocks; }
    int locks = 0;
    int unlocks = 0;
};

// Takes and releases one side of the lock on another thread.
template <typename Guard>
std::future<bool> TakeElsewhere(KReadWriteLock& lock) {
    return std::async(std::launch::async, [&lock] {
        Guard hold(lock);
        return true;
    });
}

bool AwaitWaitingWriter(KReadWriteLock& lock) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestPatienceMs);
    while (lock.WaitingWriters() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    return lock.WaitingWriters() > 0;
}

}  // namespace

TEST(KLocks, ContextMutexReleasesExactlyWhatItTook) {
    CountingMutex mutex;
    {
        rozozi::KContextMutex hold(mutex);
        EXPECT_TRUE(hold.IsLocked());
        EXPECT_EQ(mutex.locks, 1);
        EXPECT_EQ(mutex.unlocks, 0);
    }
    EXPECT_EQ(mutex.unlocks, 1);
    rozozi::KContextMutex none(static_cast<rozozi::KMutex*>(nullptr));
    EXPECT_FALSE(none.IsLocked());
}

TEST(KLocks, ContextMutexOverAHeldThreadMutexLeavesItHeldOnce) {
    rozozi::KThreadMutex mutex;
    mutex.Lock();
    { rozozi::KContextMutex again(mutex); }
    auto other = std::async(std::launch::async, [&] {
        rozozi::KContextMutex hold(mutex);
        return true;
    });
    EXPECT_TRUE(Blocked(other));
    mutex.Unlock();
    EXPECT_TRUE(Ready(other));
}

TEST(KLocks, ReaderReentersWhileAWriterWaits) {
    KReadWriteLock lock;
    lock.LockReader();
    auto writer = std::async(std::launch::async, [&] {
        lock.LockWriter();
        lock.UnlockWriter();
        return true;
    });
    ASSERT_TRUE(AwaitWaitingWriter(lock));

    // The same thread takes the read side again: must not wait for the writer.
    lock.LockReader();
    // A new reader queues behind the waiting writer.
    auto newReader = TakeElsewhere<rozozi::KReaderMutex>(lock);
    EXPECT_TRUE(Blocked(newReader));
    lock.UnlockReader();
    EXPECT_TRUE(Blocked(writer));
    lock.UnlockReader();
    EXPECT_TRUE(Ready(writer));
    EXPECT_TRUE(Ready(newReader));
}

TEST(KLocks, ReadersShareWritersExclude) {
    KReadWriteLock lock;
    rozozi::KReaderMutex first(lock);
    auto second = TakeElsewhere<rozozi::KReaderMutex>(lock);
    EXPECT_TRUE(Ready(second));
    auto writer = TakeElsewhere<rozozi::KWriterMutex>(lock);
    EXPECT_TRUE(Blocked(writer));
    first.Unlock();
    EXPECT_TRUE(Ready(writer));
}

TEST(KLocks, WriterGuardExcludesReadersUntilItsScopeEnds) {
    KReadWriteLock lock;
    std::future<bool> reader;
    {
        rozozi::KWriterMutex hold(lock);
        reader = TakeElsewhere<rozozi::KReaderMutex>(lock);
        EXPECT_TRUE(Blocked(reader));
    }
    EXPECT_TRUE(Ready(reader));
}

TEST(KLocks, CopyOfALockIsANewUnlockedLock) {
    KReadWriteLock original;
    original.LockWriter();
    KReadWriteLock copy(original);
    auto writer = TakeElsewhere<rozozi::KWriterMutex>(copy);
    EXPECT_TRUE(Ready(writer));
    original.UnlockWriter();
}
