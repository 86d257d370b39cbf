#pragma once
// What a device needs of its channels to route a command: a counted
// reference to one channel by number, and of that channel its signalling,
// its call status and its statistics counters. The channel groups provide
// the real channels; the reference keeps a channel alive while a handler
// works on it.

#include <memory>
#include <utility>

#include "VX9/KSignaling.h"
#include "VX9/Neighbours/KApiDevice.h"

class KRoutedChannel {
public:
    virtual ~KRoutedChannel() = default;
    virtual KSignaling GetSignaling() const = 0;
    // 0 free, 1 incoming, 2 outgoing, 4 failed.
    virtual int GetCallStatus() const = 0;
    virtual void IncrementStatistic(unsigned counter) = 0;
};

// A counted reference to one channel; a reference to a disposed channel
// cannot be taken.
class KChannelRef {
public:
    explicit KChannelRef(std::shared_ptr<KRoutedChannel> target) : channel(std::move(target)) {
        if (!channel)
            throw KChannelRefException("Cannot allocate a disposed channel reference");
    }
    KRoutedChannel* operator->() const { return channel.get(); }
    KRoutedChannel& operator*() const { return *channel; }

private:
    std::shared_ptr<KRoutedChannel> channel;
};

class KDeviceChannels {
public:
    virtual ~KDeviceChannels() = default;
    // A number past the end of the map throws std::out_of_range, a disposed
    // channel KChannelRefException.
    virtual KChannelRef GetChannel(unsigned channel) = 0;
};
