#pragma once
// An FXS line carried on the signalling bits of an E1 link.

#include "VX9/Channels/KCASChannel.h"

class KCASFXSChannel : public KCASChannel {
public:
    explicit KCASFXSChannel(KChannelGroup* group) : KCASChannel(group, ksigAnalogFXS) {}
};
