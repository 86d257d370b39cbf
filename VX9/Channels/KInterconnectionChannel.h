#pragma once
// A channel that joins two calls of the system.

#include "VX9/Channels/KBasicChannel.h"

class KInterconnectionChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KInterconnectionChannel(KChannelGroup* group)
        : KBasicChannel(group, ksigInterconnection, "INTERCONNECTION") {}
};
