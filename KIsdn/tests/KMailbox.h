#pragma once
// What one thread hands another in a test: pushed by the stack's threads,
// waited for (bounded) by the test.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace isdntest {

template <typename T>
class KMailbox {
public:
    void Push(T item) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            items.push_back(std::move(item));
        }
        arrived.notify_all();
    }
    // The oldest item, waiting at most ms for one. With 0 it only looks: a
    // wait of no time still costs a system call, which a caller that polls
    // after every step pays many times over.
    std::optional<T> Wait(unsigned int ms) {
        std::unique_lock<std::mutex> hold(mutex);
        if (items.empty() && (ms == 0 || !arrived.wait_for(hold, std::chrono::milliseconds(ms),
                                                           [this] { return !items.empty(); })))
            return std::nullopt;
        T item = std::move(items.front());
        items.pop_front();
        return item;
    }
    size_t Size() {
        std::lock_guard<std::mutex> hold(mutex);
        return items.size();
    }

private:
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> items;
};

}  // namespace isdntest
