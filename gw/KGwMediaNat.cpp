/*
 * Validates the STUN and ICE settings of one media line, then starts the clients they call for.
 * Check records in the members which help was asked for and the server addresses it read; Start
 * works from those members, so it relies on a Check that returned ksSuccess. When both servers are
 * given, both are validated but ICE wins: Start sets up the ICE STUN client and leaves the media
 * STUN server unused.
 */
#include "gw/KGwMediaNat.h"

#include "gw/KGwCommandSteps.h"
#include "gw/KGwIce.h"
#include "gw/KGwLog.h"
#include "gw/KGwSdp.h"
#include "voip/KGwCodes.h"
#include "vx9results.h"

namespace voip {

namespace {

constexpr const char* kLocalOnlyIce = "<local_only>";

}  // namespace

int KGwMediaNat::Check(const KVoIPSdpMedia& d, uint8_t profile, bool anyAddress) {
    media = !d.stun_server.empty();
    ice = !d.ice_stun_server.empty();
    // The marker is a non-empty server text, so ice is true as well; the address check further
    // down skips it because it names no server.
    localOnlyIce = d.ice_stun_server == kLocalOnlyIce;
    if (media) {
        if (anyAddress) {
            log.Notice("%s - Media stun server and local/extern address can't be configured "
                       "simultaneously",
                       command);
            return ksInvalidParams;
        }
        if (!ServerAddress(d.stun_server, mediaStun)) {
            log.With("address=%s, stun=%s:%d", d.stun_server.c_str(), mediaStun.Host.c_str(),
                     PortOf(mediaStun))
                .Notice("%s - Invalid media stun server", command);
            return ksInvalidParams;
        }
    }
    if (!ice)
        return ksSuccess;
    if (anyAddress) {
        log.Notice("%s - ICE stun server and local/extern address can't be configured "
                   "simultaneously",
                   command);
        return ksInvalidParams;
    }
    if (!localOnlyIce && !ServerAddress(d.ice_stun_server, iceStun)) {
        log.With("address=%s, stun=%s:%d", d.ice_stun_server.c_str(), iceStun.Host.c_str(),
                 PortOf(iceStun))
            .Notice("%s - Invalid ICE stun server", command);
        return ksInvalidParams;
    }
    // Reached just when ICE is asked for: a TCP audio profile with a media STUN server alone
    // passes.
    if (profile == kvatTcpRtpAvp) {
        log.Notice("%s - ICE can't be used with TCP audio transport type", command);
        return ksInvalidParams;
    }
    return ksSuccess;
}

int KGwMediaNat::Start(KGwSdpMedia& line, bool stunServer, const std::function<void()>& park,
                       bool& awaiting) const {
    // The media's STUN clients towards a server; their result is awaited.
    auto stun = [&](const KGwAddress& server, bool iceAfterStun, const char* failure,
                    const char* started) {
        // Parked before the client starts, so the command is already stored when a result comes
        // in; on failure awaiting keeps the caller's value.
        park();
        if (line.InitStunMedia(server, iceAfterStun) != 0) {
            log.Notice("%s - %s", command, failure);
            return ksFail;
        }
        log.Trace("%s - %s", command, started);
        awaiting = true;
        return ksSuccess;
    };
    if (ice && !localOnlyIce)
        return stun(iceStun, true, "Failed to init ICE STUN media", "ICE STUN");
    if (localOnlyIce) {
        // The command is parked here too, but awaiting is left as it was.
        park();
        // An answer joins the session its offer's candidates made.
        if (line.Ice && line.Ice->HasSession())
            return ksSuccess;
        if (line.InitIce() != 0) {
            log.Notice("%s - Failed to init ICE", command);
            return ksFail;
        }
        return ksSuccess;
    }
    if (media && stunServer)
        return stun(mediaStun, false, "Failed to init STUN media", "STUN media");
    return ksSuccess;
}

}  // namespace voip
