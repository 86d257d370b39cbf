#include "VX9/Channels/KChannelGroup.h"

#include <exception>

#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KChannelInstance.h"
#include "VX9/Channels/KDisposedChannelInstancesThread.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/DeviceConfigs.h"
#include "VX9/Config/KChannelGroupProfile.h"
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

// Only a population for a link reads the link's profile: a group's own
// construction runs before the group knows its place in the document.
KChannelFactory::KPlace KChannelGroup::PlaceFor(KSignaling wanted, uint32_t link) {
    KChannelFactory::KPlace place;
    place.deviceType = static_cast<uint32_t>(device->GetDeviceType());
    place.mixerDevice = device->IsMixerDevice();
    place.obx = device->IsOBX();
    place.t1 = link != NoLink && device->IsT1Link(link);
    if (link != NoLink && wanted == ksigR2Digital) {
        try {
            place.hostRunR2 = GetConfig().IsHostRunR2();
        } catch (const std::exception&) {
            place.hostRunR2 = false;  // no profile: the device's own R2
        }
    }
    return place;
}

void KChannelGroup::Populate(KChannelInstance** target, KSignaling wanted, uint32_t link) {
    const KChannelFactory::KPlace place = PlaceFor(wanted, link);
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
    // The replacing thread holds the lock already: the channels it builds
    // and initialises may look their group up.
    // No replacement under way is the common case: then the thread's own
    // id is not asked for.
    const std::thread::id inside = replacer.load(std::memory_order_relaxed);
    if (inside != std::thread::id() && inside == std::this_thread::get_id())
        return Counted(index);
    std::shared_lock<std::shared_mutex> guard(lock);
    return Counted(index);
}

KChannelRef KChannelGroup::Counted(uint32_t index) {
    KChannelInstance* instance = instances[index];
    instance->IncreaseRef();
    return KChannelRef(instance);
}

bool KChannelGroup::Replace(KSignaling wanted, uint32_t link, bool) {
    std::unique_lock<std::shared_mutex> guard(lock);
    replacer.store(std::this_thread::get_id());
    struct KReplacerReset {
        std::atomic<std::thread::id>& id;
        ~KReplacerReset() { id.store(std::thread::id()); }
    } reset{replacer};
    if (count > 0) {
        KChannelRef first = Counted(0);
        if (first->GetSignaling() == wanted &&
            KChannelFactory::RunsR2OnHost(first.operator->()) == PlaceFor(wanted, link).hostRunR2)
            return false;
    }
    Instances replacing(new KChannelInstance*[count]());
    try {
        Populate(replacing.get(), wanted, link);
    } catch (...) {
        for (uint32_t i = 0; i < count; ++i)
            delete replacing[i];
        throw;
    }
    Instances old = std::move(instances);
    instances = std::move(replacing);
    signaling = wanted;
    auto& disposal = KDisposedChannelInstancesThread::Instance();
    // Every old channel goes to the disposal thread, also when taking over
    // one of them fails: none is left behind unowned.
    std::exception_ptr failure;
    for (uint32_t i = 0; i < count; ++i) {
        KChannelInstance* previous = old[i];
        previous->IncreaseRef();
        KChannelRef oldRef(previous);
        KChannelRef newRef = Counted(i);
        try {
            newRef->Initialize(oldRef);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
        previous->Dispose();
        // Listed before our reference drops, so that the last drop finds it.
        disposal.Add(previous);
    }
    if (failure)
        std::rethrow_exception(failure);
    return true;
}

const KChannelGroupProfile& KChannelGroup::GetConfig() {
    auto entry = config::KConfig<config::DeviceConfigs>::instance()->Get(
        static_cast<uint32_t>(device->GetSerial()));
    if (!entry)
        throw KBaseException("Device %d has no entry in the devices document", device->GetSerial());
    auto found = entry->ChannelGroup(groupIndex);
    if (!found)
        throw KBaseException("Device %d has no channel group %u", device->GetSerial(), groupIndex);
    std::lock_guard<std::mutex> guard(profileLock);
    // A profile handed out stays valid while the group lives, also after a
    // reload gave the group another one.
    if (found != profile) {
        if (profile)
            retired.push_back(std::move(profile));
        profile = std::move(found);
    }
    return *profile;
}
