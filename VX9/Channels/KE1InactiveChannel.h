#pragma once
// The channel of a timeslot without usable signalling: failed from the
// start, it refuses every call operation.

#include "VX9/Channels/KE1Channel.h"

class KE1InactiveChannel : public KE1Channel {
public:
    explicit KE1InactiveChannel(KChannelGroup* group) : KE1Channel(group) {
        SetCallStatus(kcsFail);
    }
};
