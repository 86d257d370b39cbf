#pragma once
// A channel reference for handler tests, which only pass it along.

#include "VX9/tests/KTestChannels.h"

namespace vx9test {

class KHandlerTestChannel {
public:
    KHandlerTestChannel() { device.AddGroup(ksigSIP, 1); }
    KChannelRef Ref() { return device.Ref(0); }

private:
    KChannelTestDevice device;
};

}  // namespace vx9test
