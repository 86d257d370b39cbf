#pragma once
// The caller-ID binding of an analog channel: the channel's own copy of the
// profile its line profile names, under one recursive lock. Every
// operation runs under the lock for its whole length, so the copy is
// replaced only when no operation is inside it. Without a copy the line
// has no caller ID.

#include <memory>
#include <mutex>

class KMixerChannel;

template <typename T>
class ChannelCallerId {
public:
    virtual ~ChannelCallerId() {
        std::lock_guard<std::recursive_mutex> hold(lock);
        profile.reset();
    }
    ChannelCallerId(const ChannelCallerId&) = delete;
    ChannelCallerId& operator=(const ChannelCallerId&) = delete;

    bool isEnabled() {
        std::lock_guard<std::recursive_mutex> hold(lock);
        return profile != nullptr;
    }

    // Binds a copy of the profile; an equal profile keeps the bound copy with
    // its state, and null disables caller ID on the line.
    void updateConfig(const T* next) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (next && profile && !(*profile != *next))
            return;
        profile.reset();
        if (!next)
            return;
        profile = next->clone();
        profile->channel = owner;
    }

    // Runs an action on the bound copy under the lock (for tests and the
    // channel's own reads); nothing without a copy.
    template <typename Action>
    void WithProfile(Action action) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (profile)
            action(*profile);
    }

protected:
    explicit ChannelCallerId(KMixerChannel* channel) : owner(channel) {}

    using Hold = std::lock_guard<std::recursive_mutex>;
    std::recursive_mutex lock;
    std::unique_ptr<T> profile;
    KMixerChannel* owner;
};
