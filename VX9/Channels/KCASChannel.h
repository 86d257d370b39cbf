#pragma once
// An E1 timeslot whose line signalling travels in the CAS bits of the link.

#include "VX9/Channels/KBasicChannel.h"
#include "VX9/E1/KE1Channel.h"

class KCASChannel : public KBasicChannel<KE1Channel> {
public:
    // Returns the channel to idle line signalling.
    virtual void Reset() {}

protected:
    KCASChannel(KChannelGroup* group, KSignaling signaling)
        : KBasicChannel(group, signaling, "E1") {}
};
