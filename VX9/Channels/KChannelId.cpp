#include "VX9/Channels/KChannelId.h"

#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KMixerChannel.h"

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
