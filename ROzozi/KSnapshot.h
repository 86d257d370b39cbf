#pragma once
// The values of a configuration section as one immutable object, replaced
// whole by a reload. A reader takes the current object and keeps it alive
// for as long as it looks at it, so a reload never frees what is being read
// and a reader never sees a half-applied load.

#include <memory>
#include <mutex>

namespace config {

template <typename T>
class KSnapshot {
public:
    explicit KSnapshot(std::shared_ptr<const T> first = std::make_shared<const T>())
        : current(std::move(first)) {}

    std::shared_ptr<const T> Get() const {
        std::lock_guard<std::mutex> hold(mutex);
        return current;
    }

    void Set(std::shared_ptr<const T> next) {
        std::lock_guard<std::mutex> hold(mutex);
        current.swap(next);
        // The previous object is released outside the lock, by `next`.
    }

private:
    mutable std::mutex mutex;
    std::shared_ptr<const T> current;
};

}  // namespace config
