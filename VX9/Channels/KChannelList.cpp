#include "VX9/Channels/KChannelList.h"

#include "VX9/Channels/KMixerChannel.h"

KChannelGroup* KChannelList::AddChannels(KSignaling signaling, uint32_t count) {
    if (count == 0)
        throw KBaseException("AddChannels needs channel count!");
    auto group = std::make_unique<KChannelGroup>(device, signaling, count);
    group->firstChannel = static_cast<uint32_t>(map.size());
    group->groupIndex = static_cast<uint32_t>(groups.size());
    for (uint32_t i = 0; i < count; ++i)
        map.push_back({group.get(), i});
    groups.push_back(std::move(group));
    return groups.back().get();
}

void KChannelList::Initialize() {
    for (uint32_t n = 0; n < map.size(); ++n)
        GetChannel(n)->Initialize(device, n);
}

KChannelRef KChannelList::GetChannel(uint32_t channel) const {
    const KChannelMap& element = map.at(channel);
    return element.group->GetChannel(element.index);
}
