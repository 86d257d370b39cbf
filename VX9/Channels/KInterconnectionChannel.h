#pragma once
// A channel that joins two calls of the system: a SIP call leg of the
// gateway's interconnection pool, reported to like any VoIP channel. It
// offers bare call control only: the in-call features of a SIP call are
// not available on it.

#include "VX9/Channels/KVoIPChannel.h"

class KInterconnectionChannel : public KVoIPChannel {
public:
    explicit KInterconnectionChannel(KChannelGroup* group)
        : KVoIPChannel(group, ksigInterconnection, "INTERCONNECTION") {}

    // Only the addresses are taken; the call's one media offers the
    // interconnection codec alone.
    int32_t MakeCall(KMakeCallParams* params) override;

    int32_t Lock(int32_t) override { return ksNotAvailable; }
    int32_t Unlock(int32_t) override { return ksNotAvailable; }
    int32_t AcceptTransferCall() override { return ksNotAvailable; }
    int32_t AttendedTransferCall(KAttendedTransferParams*) override { return ksNotAvailable; }
    int32_t UnattendedTransferCall(KUnattendedTransferParams*) override { return ksNotAvailable; }
    int32_t CallHoldStart() override { return ksNotAvailable; }
    int32_t CallHoldStop() override { return ksNotAvailable; }
    int32_t SdpUpdate() override { return ksNotAvailable; }
    int32_t Message(KSipMessageParams*) override { return ksNotAvailable; }
};
