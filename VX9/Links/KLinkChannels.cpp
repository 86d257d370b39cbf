/*
 * Passes a link's channel operations on to its channel group, fetching the channel by its position
 * anew for each call. The factory adds a group to the device's channel list and hands back a
 * wrapper around it.
 */
#include "VX9/Links/KLinkChannels.h"

#include "VX9/Channels/KCASChannel.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelList.h"
#include "VX9/Channels/KMixerChannel.h"

unsigned KLinkChannelGroup::Count() const {
    return group.GetCount();
}

void KLinkChannelGroup::PhysicalOk(unsigned channel) {
    // One reference serves both calls, so the trace and the notification reach the same channel.
    const KChannelRef reference = group.GetChannel(channel);
    reference->Trace("Physical ok");
    reference->OnPhysicalOk();
}

void KLinkChannelGroup::PhysicalFail(unsigned channel, int cause) {
    group.GetChannel(channel)->HandlePhysicalFail(cause);
}

void KLinkChannelGroup::GetStatus(unsigned channel, VX9_CHANNEL_STATUS* status) {
    group.GetChannel(channel)->GetStatus(status);
}

void KLinkChannelGroup::ResetCas(unsigned channel) {
    group.GetChannel(channel).Get<KCASChannel>().Reset();
}

std::unique_ptr<KLinkChannels> KDeviceLinkChannels::AddChannels(KSignaling signaling,
                                                                unsigned count) {
    // Destroying the wrapper leaves the group in the device's list.
    return std::make_unique<KLinkChannelGroup>(*list.AddChannels(signaling, count));
}
