#pragma once
// Counts events of other threads and lets a test wait, bounded, for them.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rozozi::test {

// Counts events and lets a test wait for a number of them.
class KEventCounter {
public:
    void Add() {
        std::lock_guard<std::mutex> hold(lock);
        ++count;
        changed.notify_all();
    }
    bool AwaitAtLeast(int n, int waitMs = 5000) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::milliseconds(waitMs),
                                [&] { return count >= n; });
    }
    int Value() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};

}  // namespace rozozi::test
