#pragma once
// A B channel of an ISDN link (user, network or passive side).

#include "VX9/Channels/KE1Channel.h"

class KISDNChannel : public KE1Channel {
public:
    KISDNChannel(KChannelGroup* group, KSignaling signaling, bool t1)
        : KE1Channel(group, signaling), t1(t1) {}
    bool IsT1() const { return t1; }

private:
    bool t1;
};
