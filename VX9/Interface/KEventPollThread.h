#pragma once
// The event thread of a device that has no board dispatcher (an
// Ethernet-attached module, the software SIP device): every 8 ms, the delay
// first, it delivers the device's queued events while the application has
// an event callback, until the library stops or the thread is stopped.

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

class KDevice;

class KEventPollThread {
public:
    static constexpr uint32_t PeriodMs = 8;

    explicit KEventPollThread(KDevice& device);
    ~KEventPollThread();
    KEventPollThread(const KEventPollThread&) = delete;
    KEventPollThread& operator=(const KEventPollThread&) = delete;

    void Start();
    // Wakes the thread from its wait and returns once it has ended, on
    // whatever clock it waits.
    void Stop();
    bool IsRunning() const { return thread.joinable(); }

private:
    void Run();
    void Pass();

    KDevice& device;
    std::atomic<bool> stopping{false};
    // The period's wait, on the clock in force, ended early by Stop.
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake;
    std::thread thread;
};
