#pragma once
// R2 signalling run by the firmware of an Ethernet-attached module. The
// module reports the calls of each channel with the R2 events of the control
// protocol, which the module's session hands to the handlers below.

#include "VX9/Channels/KCASChannel.h"

namespace comm {
class KEnvelope;
}
class KRivizDevice;

class KFwR2Channel : public KCASChannel {
public:
    explicit KFwR2Channel(KChannelGroup* group) : KCASChannel(group, ksigR2Digital) {}

    // The module's R2 events of one channel (group: link, id: channel in link).
    static void OnR2_RELEASE(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_SEIZURE_START(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_NEW_CALL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_SEIZE_RESULT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CALL_SUCCESS(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CALL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_NO_ANSWER(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CONGESTION(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CONNECT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DISCONNECT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_CHANNEL_FAIL(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_BILLING_PULSE(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DIALED_DIGIT(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_MFC_LOG(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_LINE_LOG(KRivizDevice& device, comm::KEnvelope& envelope);
    static void OnR2_DBG_LOG(KRivizDevice& device, comm::KEnvelope& envelope);
};
