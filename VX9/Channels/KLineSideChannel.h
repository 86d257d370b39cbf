#pragma once
// The line side of a CAS link towards a PBX.

#include "VX9/Channels/KCASChannel.h"

class KLineSideChannel : public KCASChannel {
public:
    explicit KLineSideChannel(KChannelGroup* group) : KCASChannel(group, ksigLineSide) {}
};
