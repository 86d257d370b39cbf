#pragma once
// A SIP call leg.

#include "VX9/Channels/KBasicChannel.h"

class KVoIPChannel : public KBasicChannel<KMixerChannel> {
public:
    explicit KVoIPChannel(KChannelGroup* group) : KBasicChannel(group, ksigSIP, "SIP") {}

    // Sends one DTMF digit out of band on the channel's SIP call; an API
    // result. Without a SIP call leg there is no one to send it to.
    virtual int32_t SendSipDtmf(char digit) {
        Trace("SIP DTMF '%c' not sent: no SIP call", digit);
        return ksNotAvailable;
    }
};
