#pragma once
// A channel reference for handler tests, which only pass it along.

#include <memory>

#include "VX9/KDeviceChannels.h"

namespace vx9test {

class KHandlerTestChannel {
    struct Channel : KRoutedChannel {
        KSignaling GetSignaling() const override { return ksigSIP; }
        int GetCallStatus() const override { return 0; }
        void IncrementStatistic(unsigned) override {}
    };

public:
    KChannelRef Ref() const { return KChannelRef(channel); }

private:
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
};

}  // namespace vx9test
