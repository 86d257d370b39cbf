#pragma once
// The number of a server's threads that have started and not yet ended,
// with waits for their end on the process clock. A thread's Leave is its
// last touch of the count, so the owner may be destroyed once Wait has seen
// zero.

#include <pthread.h>

#include <cstdint>

class KThreadCount {
public:
    KThreadCount();
    ~KThreadCount();
    KThreadCount(const KThreadCount&) = delete;
    KThreadCount& operator=(const KThreadCount&) = delete;

    void Enter();
    void Leave();
    int Value();
    // Waits up to `waits` periods of periodMs while threads run; the number
    // still running.
    int WaitFor(int waits, unsigned periodMs);
    // Waits without limit until none runs.
    void WaitAll();

private:
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed;
    int running = 0;
};
