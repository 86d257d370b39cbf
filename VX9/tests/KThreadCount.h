#pragma once
// The number of threads of this process, and a bounded wait until it has
// come down to a count (threads that were told to end may still be exiting);
// the process's open descriptors, named by what they refer to.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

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

// What each open descriptor refers to ("/path/of/file", "pipe:[123]", ...),
// sorted (the listing's own descriptor is among them, before and after alike).
inline std::vector<std::string> OpenDescriptors() {
    std::vector<std::string> targets;
    std::error_code failed;
    std::filesystem::directory_iterator it("/proc/self/fd", failed);
    for (; !failed && it != std::filesystem::directory_iterator(); it.increment(failed)) {
        std::error_code gone;
        const auto target = std::filesystem::read_symlink(it->path(), gone);
        if (!gone)
            targets.push_back(target.string());
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

// Waits until every open descriptor is one of those given (a peer in the
// same process may still be closing its end; a closed log file is fine);
// returns the descriptors still added, leaving out those the caller ignores.
inline std::vector<std::string> WaitUntilNoneAdded(
    const std::vector<std::string>& before,
    const std::function<bool(const std::string&)>& ignored = {},
    std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::vector<std::string> now = OpenDescriptors();
        std::vector<std::string> added;
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        if (ignored)
            added.erase(std::remove_if(added.begin(), added.end(), ignored), added.end());
        if (added.empty() || std::chrono::steady_clock::now() > deadline)
            return added;
        std::this_thread::yield();
    }
}

}  // namespace vx9test
