#pragma once
// The negotiated media of a session (RFC 3264): session control follows the
// offer/answer exchange of the bodies it sends and receives and, when an
// exchange completes, reports each RTP line that starts, changes or stops
// to the application in SSC_MEDIA_UPDATE_RQ.
//
// An RTP media event (106): number = kind (0 start, 1 update, 2 stop);
// values = local side present, remote side present, media profile,
// effective mode (0 inactive, 1 recvonly, 2 sendonly, 3 sendrecv), local
// and remote address type (4, 6; 9 none), local and remote RTP port, local
// and remote RTCP address type, local and remote RTCP port (0xFFFFFFFF not
// given), media index; name = local RTP address, text = remote RTP
// address, display = local RTCP address, params = remote RTCP address.
// Its formats (108, common to both sides in the answer's order): values =
// algorithm, local payload type, local clock rate, remote payload type,
// remote clock rate (0xFFFFFFFF not given); name = local fmtp, text =
// remote fmtp.
//
// A T.38 media event (107) of an image line over UDPTL: number = kind;
// values = local side present, remote side present, media profile (6),
// effective mode, local and remote address type, local and remote port,
// local transport (16 UDPTL, 0 another), T38FaxVersion and T38MaxBitRate
// (the lower of the two sides), T38FaxFillBitRemoval, T38FaxTranscodingMMR,
// T38FaxTranscodingJBIG (the answer's), T38FaxRateManagement (0 localTCF,
// 1 transferredTCF), T38FaxMaxBuffer, T38FaxMaxDatagram (the remote
// side's: what it takes), T38FaxUdpEC (0 t38UDPFEC, 1 t38UDPRedundancy),
// media index; 0xFFFFFFFF where a value is not given; name = local
// address, text = remote address.

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "sipkit/KSscHandle.h"

namespace sipkit {

enum KMediaEventKind : uint32_t { kMediaStart = 0, kMediaUpdate = 1, kMediaStop = 2 };

class KSessionMedia {
public:
    // An SDP body the session sent (local) or received. The events of the
    // exchange it completed, one media update request each; none when it
    // only offered or changed nothing.
    std::vector<std::deque<ssc_header>> Body(const std::string& sdp, bool local);
    // The session ends: a stop for every line still running.
    std::vector<std::deque<ssc_header>> End();

private:
    enum Pending : uint8_t { kNone, kLocalOffer, kRemoteOffer };
    Pending pending = kNone;
    std::string offer;
    std::string lastLocal, lastRemote;  // the last body of each side
    // Per media index: the last event reported (start or update).
    std::map<uint8_t, std::deque<ssc_header>> running;
};

}  // namespace sipkit
