#include "gw/KGwMediaNat.h"

#include "gw/KGwCommandSteps.h"
#include "gw/KGwIce.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "voip/KGwCodes.h"
#include "voip/KGwResult.h"

namespace voip {

namespace {

constexpr const char* kLocalOnlyIce = "<local_only>";

}  // namespace

int KGwMediaNat::Check(const KVoIPSdpMedia& d, uint8_t profile, bool anyAddress) {
    media = !d.stun_server.empty();
    ice = !d.ice_stun_server.empty();
    localOnlyIce = d.ice_stun_server == kLocalOnlyIce;
    if (media) {
        if (anyAddress) {
            GwLog().Notice("%s - Media stun server and local/extern address can't be configured "
                           "simultaneously (channel=%d, callid=%d)",
                           command, channel, callId);
            return ksInvalidParams;
        }
        if (!ServerAddress(d.stun_server, mediaStun)) {
            GwLog().Notice("%s - Invalid media stun server (channel=%d, callid=%d, address=%s, "
                           "stun=%s:%d)",
                           command, channel, callId, d.stun_server.c_str(), mediaStun.Host.c_str(),
                           PortOf(mediaStun));
            return ksInvalidParams;
        }
    }
    if (!ice)
        return ksSuccess;
    if (anyAddress) {
        GwLog().Notice("%s - ICE stun server and local/extern address can't be configured "
                       "simultaneously (channel=%d, callid=%d)",
                       command, channel, callId);
        return ksInvalidParams;
    }
    if (!localOnlyIce && !ServerAddress(d.ice_stun_server, iceStun)) {
        GwLog().Notice("%s - Invalid ICE stun server (channel=%d, callid=%d, address=%s, "
                       "stun=%s:%d)",
                       command, channel, callId, d.ice_stun_server.c_str(), iceStun.Host.c_str(),
                       PortOf(iceStun));
        return ksInvalidParams;
    }
    if (profile == kvatTcpRtpAvp) {
        GwLog().Notice("%s - ICE can't be used with TCP audio transport type "
                       "(channel=%d, callid=%d)",
                       command, channel, callId);
        return ksInvalidParams;
    }
    return ksSuccess;
}

int KGwMediaNat::Start(KGwSdpMedia& line, bool stunServer, const std::function<void()>& park,
                       bool& awaiting) const {
    // The media's STUN clients towards a server; their result is awaited.
    auto stun = [&](const KGwAddress& server, bool iceAfterStun, const char* failure, const char* started) {
        park();
        if (line.InitStunMedia(server, iceAfterStun) != 0) {
            GwLog().Notice(failure, command, channel, callId);
            return ksFail;
        }
        GwLog().Trace(started, command, channel, callId);
        awaiting = true;
        return ksSuccess;
    };
    if (ice && !localOnlyIce)
        return stun(iceStun, true, "%s - Failed to init ICE STUN media (channel=%d, callid=%d)",
                    "%s - ICE STUN (channel=%d, callid=%d)");
    if (localOnlyIce) {
        park();
        // An answer joins the session its offer's candidates made.
        if (line.Ice && line.Ice->HasSession())
            return ksSuccess;
        if (line.InitIce() != 0) {
            GwLog().Notice("%s - Failed to init ICE (channel=%d, callid=%d)", command, channel,
                           callId);
            return ksFail;
        }
        return ksSuccess;
    }
    if (media && stunServer)
        return stun(mediaStun, false, "%s - Failed to init STUN media (channel=%d, callid=%d)",
                    "%s - STUN media (channel=%d, callid=%d)");
    return ksSuccess;
}

}  // namespace voip
