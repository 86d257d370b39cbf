#pragma once
// R2 signalling run by the firmware of an Ethernet-attached module.

#include "VX9/Channels/KCASChannel.h"

class KFwR2Channel : public KCASChannel {
public:
    explicit KFwR2Channel(KChannelGroup* group) : KCASChannel(group, ksigR2Digital) {}
};
