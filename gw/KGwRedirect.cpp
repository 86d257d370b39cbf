// A redirected outgoing call: the same identities, transport and media
// as the call the far end redirected, towards the Contact of its answer.

#include "gw/KGwRedirect.h"
#include "vx9results.h"

#include <memory>

#include "gw/KGwCall.h"
#include "gw/KGwChannel.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwUserAgent.h"

namespace voip {

namespace {

int CallIdOf(const KGwCall& call) {
    return int(call.UniqueCallId);
}

// One media line of the redirected call on a new port of its local
// address; false when no port is free.
bool CopyMedia(KGwManager& manager, const KGwSdpMedia& from, KGwSdpMedia& to) {
    const uint16_t port = manager.GetFreeMediaPort(from.LocalRtpAddress.Text);
    if (port == 0)
        return false;
    to.MediaProfile = from.MediaProfile;
    to.MediaMode = from.MediaMode;
    to.RtcpEnabled = from.RtcpEnabled;
    to.SetLocalMediaAddressAndPort(from.LocalRtpAddress, port);
    to.SdpRtpAddress = from.SdpRtpAddress;
    to.SdpRtpPort = port;
    if (to.RtcpEnabled) {
        to.SdpRtcpAddress = from.SdpRtcpAddress;
        to.LocalRtcpAddress = from.LocalRtcpAddress;
        to.SdpRtcpPort = to.LocalRtcpPort = uint16_t(port + 1);
    }
    to.SetLocalRtcpMux(from.LocalRtcpMux);
    to.PacketTime = from.PacketTime;
    to.LocalAttributes = from.LocalAttributes;
    to.LocalConnection = from.LocalConnection;
    to.LocalSetup = from.LocalSetup;
    to.LocalDirection = from.LocalDirection;
    to.CustomCodecs = from.CustomCodecs;
    return true;
}

}  // namespace

int CreateRedirectCall(KGwCall& call, KGwChannel& channel, const KGwAddress& target) {
    if (!call.Sdp || !call.UserAgent) {
        call.Log.Notice("Creating redirect call: Failed to get SDP");
        return ksFail;
    }
    KGwManager& manager = *KGwManager::Instance();
    KGwCall* forward = call.UserAgent->AddCall(call.Profile, KGwUserAgent::AnyCallId);
    if (!forward) {
        call.Log.Notice("Creating redirect call: Failed to add call");
        return ksFail;
    }
    forward->TakeRouteOf(call);
    forward->RemoteParty = target;
    // The redirecting answer's Diversions go on with the call (RFC 5806).
    forward->DiversionsOut = call.DiversionsIn;
    forward->Sdp = std::make_unique<KGwSdp>(forward);
    if (call.Sdp->RelayChannel != -1) {
        forward->Sdp->RelayChannel = call.Sdp->RelayChannel;
    } else {
        for (const auto& media : call.Sdp->Media)
            if (!CopyMedia(manager, *media, forward->Sdp->AddMedia())) {
                forward->Log.Notice("Creating forward call: Failed to get free media port");
                manager.IndCallClosed(*forward);
                return ksFail;
            }
    }
    channel.SetCall(forward);
    call.Log.With("forward_callid=%d", CallIdOf(*forward)).Trace("Call forward");
    // An INVITE that could not be built leaves the channel to the call it
    // had, whose failure the application then hears of.
    if (manager.Stack().SendInviteRequest(*forward, KGwCmdId::MAKE_CALL, nullptr) != 0) {
        channel.SetCall(&call);
        manager.IndCallClosed(*forward);
        return ksFail;
    }
    forward->State = CALL_STATE_OUTGOING_SENT;
    call.State = CALL_STATE_CLOSING;
    return ksSuccess;
}

}  // namespace voip
