#include "VX9/FXO/KFXOConfig.h"

#include <vector>

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/FXO/KFXOVoIPDevice.h"
#include "VX9/KDevice.h"

void KFXOConfig::Configure(KDevice* device) {
    KChannelList& list = device->GetChannelList();
    if (list.GetGroupCount() == 0)
        return;
    const KChannelGroupProfile* found = nullptr;
    try {
        found = &list.GetGroup(0)->GetConfig();
    } catch (const KBaseException& error) {
        // A board the devices document does not name keeps its lines as
        // they are.
        KDevice::ApiLog().LogDev(klWarning, device->GetSerial(), "FXO lines not configured: %s",
                                 error.what());
        return;
    }
    const KChannelGroupProfile& profile = *found;
    std::vector<KChannelRef> lines;
    for (size_t n = 0; n < list.GetChannelCount(); ++n) {
        KChannelRef channel = list.GetChannel(static_cast<uint32_t>(n));
        if (dynamic_cast<KFXOChannel*>(channel.Channel()))
            lines.push_back(std::move(channel));
    }
    const bool voip = device->GetDeviceType() == static_cast<int>(KFXOVoIPDevice::DeviceType);
    for (const KChannelRef& channel : lines) {
        auto& line = channel.Get<KFXOChannel>();
        line.SetChannelResources(profile);
        if (voip)
            line.SetAutoEnabled(kcfEchoCanceller, line.GetFeatureConfig("AutoEchoCanceller"));
    }
}
