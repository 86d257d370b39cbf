#pragma once
// Consecutive channels of one device that share one signalling. The group
// owns its channel objects through counted instances and can replace all of
// them by channels of another signalling while references to the old ones
// are still at work.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "VX9/Channels/KChannelFactory.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/KSignaling.h"

class KChannelGroupProfile;
class KChannelInstance;
class KDevice;

class KChannelGroup {
public:
    static constexpr uint32_t NoLink = 0xFFFFFFFFu;

    KChannelGroup(KDevice* device, KSignaling signaling, uint32_t count);
    ~KChannelGroup();
    KChannelGroup(const KChannelGroup&) = delete;
    KChannelGroup& operator=(const KChannelGroup&) = delete;

    // An index not below the count throws KTemplateException<KSingleParam>.
    KChannelRef GetChannel(uint32_t index);
    // Every channel object becomes one of the new signalling for the link
    // (NoLink for none), unless the channels are of that signalling and of
    // the class the link's profile asks for already; the flag is not used.
    // True when the channels were replaced.
    bool Replace(KSignaling signaling, uint32_t link, bool unused = false);
    // The group's profile in the devices document.
    const KChannelGroupProfile& GetConfig();

    KDevice* GetDevice() const { return device; }
    KSignaling GetSignaling() const { return signaling; }
    uint32_t GetCount() const { return count; }
    uint32_t GetGroupIndex() const { return groupIndex; }
    // The device channel number of the group's first channel.
    uint32_t GetFirstChannel() const { return firstChannel; }

private:
    friend class KChannelList;
    using Instances = std::unique_ptr<KChannelInstance*[]>;

    KChannelFactory::KPlace PlaceFor(KSignaling wanted, uint32_t link);
    void Populate(KChannelInstance** target, KSignaling wanted, uint32_t link);
    // A reference to the instance at index; the caller holds the lock.
    KChannelRef Counted(uint32_t index);

    Instances instances;
    KDevice* device;
    uint32_t groupIndex = 0;
    KSignaling signaling;
    uint32_t count;
    // Shared by the lookups, exclusive for a replacement: lookups of
    // different channels never wait for one another.
    std::shared_mutex lock;
    // The thread inside Replace, which holds the lock exclusively.
    std::atomic<std::thread::id> replacer{};
    uint32_t firstChannel = 0;
    std::mutex profileLock;
    std::shared_ptr<const KChannelGroupProfile> profile;
    std::vector<std::shared_ptr<const KChannelGroupProfile>> retired;
};
