#pragma once
// A circuit of an SS7 link set, its calls signalled by ISUP (active or
// passive).

#include "VX9/Channels/KBasicChannel.h"

class KISUPChannel : public KBasicChannel<KMixerChannel> {
public:
    KISUPChannel(KChannelGroup* group, KSignaling signaling)
        : KBasicChannel(group, signaling, "E1") {}
};
