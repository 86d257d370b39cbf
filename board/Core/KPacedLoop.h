#pragma once
// The pace of a service thread that works, then waits a fixed time on the
// process clock: its wait ends early when a stop wakes it, and its completed
// passes are counted, so that a program moving a virtual clock knows when a
// pass is over and its next wait is armed. The deadline of each wait is
// fixed when the pass is counted, so time moved on after that always
// reaches it.

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

class KPacedLoop {
public:
    explicit KPacedLoop(uint32_t periodMs);
    ~KPacedLoop();
    KPacedLoop(const KPacedLoop&) = delete;
    KPacedLoop& operator=(const KPacedLoop&) = delete;

    // Clears a wake-up left from before; called when the thread starts.
    void Arm();
    // Counts the pass that just ended and waits one period from now, or
    // until Wake. False when woken.
    bool Pause();
    // Ends the current or the next pause at once.
    void Wake();

    // The passes counted so far, and a bounded wait (in real time) until
    // more than the given number were counted.
    uint64_t Passes();
    bool WaitForPassAfter(uint64_t pass, uint32_t realTimeoutMs);

private:
    const uint32_t periodMs;
    pthread_mutex_t mutex;
    pthread_cond_t wake;
    bool woken = false;

    std::mutex progressLock;
    std::condition_variable progress;
    uint64_t passes = 0;
};
