#pragma once
// A B channel of an ISDN link (user, network or passive side).

#include "VX9/Channels/KBasicChannel.h"
#include "VX9/E1/KE1Channel.h"

class KISDNChannel : public KBasicChannel<KE1Channel> {
public:
    KISDNChannel(KChannelGroup* group, KSignaling signaling, bool t1)
        : KBasicChannel(group, signaling, "E1"), t1(t1) {}
    bool IsT1() const { return t1; }

private:
    bool t1;
};
