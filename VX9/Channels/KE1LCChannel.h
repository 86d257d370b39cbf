#pragma once
// The loop-current line signalling of a CAS link.

#include "VX9/Channels/KCASChannel.h"

class KE1LCChannel : public KCASChannel {
public:
    explicit KE1LCChannel(KChannelGroup* group) : KCASChannel(group, ksigE1LC) {}
};
