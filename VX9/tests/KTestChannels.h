#pragma once
// Channels of a test device: numbered, each with a signalling, a call
// status and its statistics counters; a channel may be disposed.

#include <array>
#include <memory>
#include <vector>

#include "VX9/KDeviceChannels.h"

namespace vx9test {

struct KTestChannel : KRoutedChannel {
    explicit KTestChannel(unsigned n) : number(n) {}
    KSignaling GetSignaling() const override { return signaling; }
    int GetCallStatus() const override { return callStatus; }
    void IncrementStatistic(unsigned counter) override { ++statistics.at(counter); }

    unsigned number;
    KSignaling signaling = ksigISDNUser;
    int callStatus = 0;
    std::array<uint32_t, 16> statistics{};
};

class KTestChannels : public KDeviceChannels {
public:
    explicit KTestChannels(unsigned count) {
        for (unsigned n = 0; n < count; ++n)
            channels.push_back(std::make_shared<KTestChannel>(n));
    }
    KChannelRef GetChannel(unsigned channel) override { return KChannelRef(channels.at(channel)); }

    KTestChannel& Channel(unsigned n) { return *channels.at(n); }
    void Dispose(unsigned n) { channels.at(n).reset(); }
    // References held beside the list's own.
    long Held(unsigned n) const { return channels.at(n).use_count() - 1; }

private:
    std::vector<std::shared_ptr<KTestChannel>> channels;
};

}  // namespace vx9test
