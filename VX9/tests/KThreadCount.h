#pragma once
// The number of threads of this process, and a bounded wait until it has
// come down to a count (threads that were told to end may still be exiting).

#include <chrono>
#include <filesystem>
#include <thread>

namespace vx9test {

inline size_t ThreadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

inline bool WaitForThreadCount(size_t wanted,
                               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (ThreadCount() > wanted) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace vx9test
