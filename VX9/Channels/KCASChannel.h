#pragma once
// An E1 timeslot whose line signalling travels in the CAS bits of the link.

#include "VX9/Channels/KE1Channel.h"

class KCASChannel : public KE1Channel {
public:
    // Returns the channel to idle line signalling.
    virtual void Reset() {}

protected:
    KCASChannel(KChannelGroup* group, KSignaling signaling) : KE1Channel(group, signaling) {}
};
