#pragma once
// A timeslot of an E1 or T1 link, the base of the E1 signalling classes.

#include "VX9/Channels/KBasicChannel.h"

class KE1Channel : public KBasicChannel<KMixerChannel> {
public:
    explicit KE1Channel(KChannelGroup* group) : KE1Channel(group, ksigInactive) {}

protected:
    KE1Channel(KChannelGroup* group, KSignaling signaling)
        : KBasicChannel(group, signaling, "E1") {}
};
