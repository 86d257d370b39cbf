#pragma once
// An analog line towards a phone, on a module.

#include "VX9/CallerId/ChannelCIdGenerator.h"
#include "VX9/CallerId/KLineCallerId.h"
#include "VX9/Channels/KBasicChannel.h"

class KPlainFXSChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KPlainFXSChannel(KChannelGroup* group) : KBasicChannel(group, ksigAnalogFXS, "FXS") {}

    // The caller-ID generator of the line's profile.
    ChannelCIdGenerator* GetCallerIdGenerator() override { return &callerId; }
    void ReloadConfCallerId() override { BindLineCallerId(*this, callerId); }

private:
    ChannelCIdGenerator callerId{this};
};
