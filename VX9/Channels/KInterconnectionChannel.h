#pragma once
// A channel that joins two calls of the system: a SIP call leg of the
// gateway's interconnection pool, reported to like any VoIP channel.

#include "VX9/Channels/KVoIPChannel.h"

class KInterconnectionChannel : public KVoIPChannel {
public:
    explicit KInterconnectionChannel(KChannelGroup* group)
        : KVoIPChannel(group, ksigInterconnection, "INTERCONNECTION") {}
};
