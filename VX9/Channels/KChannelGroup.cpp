#include "VX9/Channels/KChannelGroup.h"

#include "ROzozi/KConfig.h"
#include "ROzozi/KContextMutex.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KChannelInstance.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"

KChannelGroup::KChannelGroup(KDevice* owner, KSignaling initial, uint32_t channels)
    : instances(new KChannelInstance*[channels]()),
      device(owner),
      signaling(initial),
      count(channels) {
    Populate(instances.get(), initial, NoLink);
}

KChannelGroup::~KChannelGroup() {
    // The device goes, and its channels with it, whatever still counts them.
    for (uint32_t i = 0; i < count; ++i)
        delete instances[i];
}

void KChannelGroup::Populate(KChannelInstance** target, KSignaling wanted, uint32_t link) {
    KChannelFactory::KPlace place;
    place.deviceType = static_cast<uint32_t>(device->GetDeviceType());
    place.mixerDevice = device->IsMixerDevice();
    place.obx = device->IsOBX();
    place.t1 = link != NoLink && device->IsT1Link(link);
    bool warned = false;
    for (uint32_t i = 0; i < count; ++i) {
        const auto created = KChannelFactory::Create(this, wanted, place, i);
        target[i] = new KChannelInstance(created.channel);
        if (created.misfit && !warned) {
            warned = true;
            if (Monitor)
                Monitor->Warning(device->GetSerial(),
                                 "Invalid signaling [%d] for channel group in this device",
                                 static_cast<int>(wanted));
        }
    }
}

KChannelRef KChannelGroup::GetChannel(uint32_t index) {
    if (index >= count)
        throw KSingleParamException("Invalid channel index (dev=%d ch=%d)", device->GetSerial(),
                                    static_cast<int>(index));
    rozozi::KContextMutex guard(lock);
    KChannelInstance* instance = instances[index];
    instance->IncreaseRef();
    return KChannelRef(instance);
}

void KChannelGroup::Replace(KSignaling wanted, uint32_t link, bool) {
    rozozi::KContextMutex guard(lock);
    if (count > 0 && GetChannel(0)->GetSignaling() == wanted)
        return;
    Instances replacing(new KChannelInstance*[count]());
    Populate(replacing.get(), wanted, link);
    Instances old = std::move(instances);
    instances = std::move(replacing);
    signaling = wanted;
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    for (uint32_t i = 0; i < count; ++i) {
        KChannelInstance* previous = old[i];
        previous->IncreaseRef();
        KChannelRef oldRef(previous);
        KChannelRef newRef = GetChannel(i);
        newRef->Initialize(oldRef);
        previous->Dispose();
        // Listed before our reference drops, so that the last drop finds it.
        disposal.Add(previous);
    }
}

const KChannelGroupProfile& KChannelGroup::GetConfig() {
    auto entry = config::KConfig<config::DeviceConfigs>::instance()->Get(
        static_cast<uint32_t>(device->GetSerial()));
    if (!entry)
        throw KBaseException("Device %d has no entry in the devices document", device->GetSerial());
    auto found = entry->ChannelGroup(groupIndex);
    if (!found)
        throw KBaseException("Device %d has no channel group %u", device->GetSerial(), groupIndex);
    rozozi::KContextMutex guard(lock);
    profile = std::move(found);
    return *profile;
}
