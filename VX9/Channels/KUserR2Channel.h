#pragma once
// R2 line signalling with DTMF register signalling.

#include "VX9/Channels/KCASChannel.h"

class KUserR2Channel : public KCASChannel {
public:
    explicit KUserR2Channel(KChannelGroup* group) : KCASChannel(group, ksigR2DTMF) {}
};
