#pragma once
// An analog line towards a phone, on a module.

#include "VX9/Channels/KBasicChannel.h"

class KPlainFXSChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KPlainFXSChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXS, "FXS") {}
};
