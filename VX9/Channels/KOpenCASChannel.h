#pragma once
// CAS bits that the application drives itself.

#include "VX9/Channels/KCASChannel.h"

class KOpenCASChannel : public KCASChannel {
public:
    explicit KOpenCASChannel(KChannelGroup* group) : KCASChannel(group, ksigOpenCAS) {}
};
