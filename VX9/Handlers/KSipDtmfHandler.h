#pragma once
// Sends the DTMF digits of a VoIP channel as SIP DTMF, one digit at a time;
// refuses every other operation. One handler serves the whole process.

#include "VX9/Handlers/KNotImplementedHandler.h"

class KSipDtmfHandler : public KNotImplementedHandler {
public:
    static KSipDtmfHandler* GetInstance();

    // timerWanted comes back true, also when the call throws: no event from
    // the SIP side ends a digit, the caller times it. A channel that is no
    // VoIP channel throws "Invalid channel conversion to %s.".
    void SendDtmf(const KChannelRef& channel, char digit, bool& timerWanted) override;
    ~KSipDtmfHandler() override = default;

private:
    KSipDtmfHandler() = default;
};
