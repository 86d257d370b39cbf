#pragma once
// The channel of a timeslot without usable signalling: failed from the
// start, it refuses every call operation.

#include "VX9/Channels/KBasicChannel.h"
#include "VX9/E1/KE1Channel.h"

class KE1InactiveChannel : public KBasicChannel<KE1Channel> {
public:
    explicit KE1InactiveChannel(KChannelGroup* group)
        : KBasicChannel(group, ksigInactive, "E1") {
        SetCallStatus(kcsFail);
    }
};
