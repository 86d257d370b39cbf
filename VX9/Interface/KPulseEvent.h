#pragma once
// A pulsed wake-up: a pulse wakes whoever waits at that moment; with nobody
// waiting it stays set and the next wait returns at once.

#include <chrono>
#include <condition_variable>
#include <mutex>

class KPulseEvent {
public:
    void Pulse() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            set = true;
        }
        signal.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex);
        signal.wait(hold, [this] { return set; });
        set = false;
    }
    // False on time-out.
    bool WaitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        if (!signal.wait_for(hold, limit, [this] { return set; }))
            return false;
        set = false;
        return true;
    }

private:
    std::mutex mutex;
    std::condition_variable signal;
    bool set = false;
};
