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
    int& ReadDepthOfThisThread();
    void ForgetThisThread();

    std::mutex state;
    std::condition_variable changed;
    int readers = 0;
    int waitingWriters = 0;
    bool writing = false;
};

namespace rozozi {

// Scope guards over a KReadWriteLock (not owned): the constructor takes the
// side, the destructor releases it when still held. As a KMutex, Lock() takes
// the side again after an Unlock().
class KReaderMutex : public KMutex {
public:
    explicit KReaderMutex(KReadWriteLock* lock) : lock(lock) { Lock(); }
    explicit KReaderMutex(KReadWriteLock& lock) : KReaderMutex(&lock) {}
    ~KReaderMutex() override { Unlock(); }
    void Lock() override;
    void Unlock() override;

private:
    KReadWriteLock* lock;
    bool held = false;
};

class KWriterMutex : public KMutex {
public:
    explicit KWriterMutex(KReadWriteLock* lock) : lock(lock) { Lock(); }
    explicit KWriterMutex(KReadWriteLock& lock) : KWriterMutex(&lock) {}
    ~KWriterMutex() override { Unlock(); }
    void Lock() override;
    void Unlock() override;

private:
    KReadWriteLock* lock;
    bool held = false;
};

}  // namespace rozozi
