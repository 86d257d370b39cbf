#pragma once
// A test device whose channels are real channel groups: its type, its
// readiness, its kind (board or module) and its T1 links are the test's.

#include <cstdint>
#include <set>
#include <utility>

#include "VX9/Channels/KChannelInstance.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/tests/KBareDevice.h"

namespace vx9test {

class KChannelTestDevice : public KBareDevice {
public:
    // Without a handler the channels reach no transport.
    explicit KChannelTestDevice(uint32_t deviceType = 2, uint32_t serialNumber = 7300,
                                KEventQueue::Delivery delivery = {},
                                KMessageHandler* handler = nullptr)
        : KBareDevice(handler ? *handler : NoTransport(), std::move(delivery)) {
        serial = serialNumber;
        type = deviceType;
    }

    // A group added after the others; the channel count follows.
    KChannelGroup* AddGroup(KSignaling signaling, uint32_t count) {
        KChannelGroup* group = GetChannelList().AddChannels(signaling, count);
        channelCount += count;
        GetChannelList().Initialize();
        return group;
    }
    KChannelRef Ref(uint32_t channel) { return GetChannelList().GetChannel(channel); }
    // References held beside the ones this call takes.
    int32_t Held(uint32_t channel) { return Ref(channel).GetInstance()->GetRefCount() - 1; }

    bool IsReady() const override { return ready; }
    bool IsMixerDevice() const override { return mixer; }
    bool IsOBX() const override { return obx; }
    bool IsT1Link(uint32_t link) const override { return t1Links.count(link) != 0; }

    bool ready = true;
    bool mixer = false;
    bool obx = false;
    std::set<uint32_t> t1Links;
};

}  // namespace vx9test
