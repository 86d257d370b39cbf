#include "VX9/Channels/KChannelId.h"

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/Neighbours/KApiDeviceManager.h"

KChannelId::KChannelId(uint32_t deviceNumber, uint32_t channel) {
    if (!DeviceManager)
        throw KBaseException("No devices to find device %u in", deviceNumber);
    auto* device = dynamic_cast<KDevice*>(DeviceManager->GetDevice(deviceNumber));
    if (!device)
        throw KBaseException("Device %u has no channel list", deviceNumber);
    const KChannelRef ref = device->GetChannelList().GetChannel(channel);
    group = ref->GetGroup();
    index = ref->GetGroupChannelNumber();
}

KChannelId::KChannelId(const KChannelRef& channel) : KChannelId(channel.Channel()) {}

KChannelId::KChannelId(const KMixerChannel* channel) {
    if (!channel)
        return;
    group = channel->GetGroup();
    index = channel->GetGroupChannelNumber();
}

KChannelRef KChannelId::Ref() const {
    if (!group)
        throw KBaseException("KChannelId not initialized!");
    return group->GetChannel(index);
}

void KChannelId::PutEvent(KEventBlock event) const {
    Ref().PutEvent(std::move(event));
}
