#pragma once
// An FXS line carried on the signalling bits of an E1 link.

#include "VX9/CallerId/ChannelCIdGenerator.h"
#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KCASChannel.h"

class KCASFXSChannel : public KCASChannel {
public:
    explicit KCASFXSChannel(KChannelGroup* group) : KCASChannel(group, ksigAnalogFXS) {}

    // The caller-ID generator of the line's profile.
    ChannelCIdGenerator* GetCallerIdGenerator() override { return &callerId; }
    void ReloadConfCallerId() override { BindLineCallerId(*this, callerId); }

private:
    ChannelCIdGenerator callerId{this};
};
