#pragma once
// A GSM modem.

#include "VX9/Channels/KBasicChannel.h"

class KGsmChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KGsmChannel(KChannelGroup* group) : KBasicChannel(group, ksigGSM, "GSM") {}
};
