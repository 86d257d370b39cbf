#pragma once
// An analog line towards a central office.

#include "VX9/Channels/KBasicChannel.h"

class KFXOChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KFXOChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXO, "FXO") {}
};
