#pragma once
// A device's channel groups and the map from the device's channel numbers,
// in the order the groups were added, to group and index in the group.

#include <cstdint>
#include <memory>
#include <vector>

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/KSignaling.h"

class KDevice;

class KChannelList {
public:
    struct KChannelMap {
        KChannelGroup* group;
        uint32_t index;
    };

    explicit KChannelList(KDevice* owner) : device(owner) {}
    KChannelList(const KChannelList&) = delete;
    KChannelList& operator=(const KChannelList&) = delete;

    // A count of 0 throws "AddChannels needs channel count!".
    KChannelGroup* AddChannels(KSignaling signaling, uint32_t count);
    // Gives every channel its device and device channel number.
    void Initialize();
    // A number past the map throws std::out_of_range.
    KChannelRef GetChannel(uint32_t channel) const;

    size_t GetChannelCount() const { return map.size(); }
    size_t GetGroupCount() const { return groups.size(); }
    KChannelGroup* GetGroup(size_t index) const { return groups.at(index).get(); }

private:
    KDevice* device;
    std::vector<std::unique_ptr<KChannelGroup>> groups;
    std::vector<KChannelMap> map;
};
