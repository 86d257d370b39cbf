#pragma once
// Many readers or one writer.
//
// A thread that already holds the read side may take it again even while a
// writer waits (stacks re-enter their own code under the reader lock); new
// readers otherwise queue behind a waiting writer, so writers do not starve.
// The write side is not recursive.

#include <condition_variable>
#include <mutex>

#include "ROzozi/KMutex.h"

class KReadWriteLock {
public:
    KReadWriteLock() = default;
    // A copy is a new, unlocked lock: a lock is never shared by copying.
    KReadWriteLock(const KReadWriteLock&) {}
    KReadWriteLock& operator=(const KReadWriteLock&) { return *this; }
    virtual ~KReadWriteLock() = default;

    void LockReader();
    void UnlockReader();
    void LockWriter();
    void UnlockWriter();

    // Writers blocked in LockWriter right now.
    int WaitingWriters();

private:
    // Null when the thread holds more read sides than its table has slots.
    int* ReadDepthOfThisThread();
    void ForgetThisThread();

    std::mutex state;
    std::condition_variable changed;
    int readers = 0;
    int waitingWriters = 0;
    bool writing = false;
};

namespace rozozi {

// A scope guard over one side of a KReadWriteLock (not owned): the
// constructor takes the side, the destructor releases it when still held.
// As a KMutex, Lock() takes the side again after an Unlock().
template <void (KReadWriteLock::*Take)(), void (KReadWriteLock::*Give)()>
class KLockSide : public KMutex {
public:
    explicit KLockSide(KReadWriteLock* lock) : lock(lock) { Lock(); }
    explicit KLockSide(KReadWriteLock& lock) : KLockSide(&lock) {}
    ~KLockSide() override { Unlock(); }
    void Lock() override {
        if (held || !lock)
            return;
        (lock->*Take)();
        held = true;
    }
    void Unlock() override {
        if (!held)
            return;
        held = false;
        (lock->*Give)();
    }

private:
    KReadWriteLock* lock;
    bool held = false;
};

class KReaderMutex : public KLockSide<&KReadWriteLock::LockReader, &KReadWriteLock::UnlockReader> {
public:
    using KLockSide::KLockSide;
};

class KWriterMutex : public KLockSide<&KReadWriteLock::LockWriter, &KReadWriteLock::UnlockWriter> {
public:
    using KLockSide::KLockSide;
};

}  // namespace rozozi
