// Session-control events of the sessions that carry no call: an OPTIONS
// received by the gateway is answered by the gateway itself.

#include "ROzozi/KLogger.h"
#include "gw/KGwChannel.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"

namespace voip {

using namespace sscsteps;

KGwCall* KGwManager::IndOptions(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                                const KGwAddress& source, uint8_t transport,
                                const rozozi::kstring& rinstance) {
    KGwCall* call = NewSessionRecord(userAgent, connId, to, source, transport, rinstance);
    if (call)
        call->State = CALL_STATE_OPTIONS_RECEIVED;
    return call;
}

// --- SSC_OPTIONS_IN (227) ----------------------------------------------------

namespace {

// The session record of a new OPTIONS; null when the request is dropped.
KGwCall* NewOptionsSession(KSscEvent& e) {
    const int ua = e.msg.nai, connid = e.msg.ces;
    const ssc_header* to = Header(e, sipkit::SSC_H_TO);
    const ssc_header* via = Header(e, sipkit::SSC_H_VIA);
    if (!to || !via) {
        GwLog().Notice("SSC_OPTIONS_IN - Missing mandatory header (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    if (!UriAccepted(to->uri)) {
        GwLog().Notice("SSC_OPTIONS_IN - Invalid URI (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    const uint8_t letter = TransportLetter(via->name);
    if (!letter) {
        GwLog().Notice("SSC_OPTIONS_IN - Invalid transport type (ua=%d, connid=%d, transport=%d)", ua,
                       connid, via->name.empty() ? 0 : int(via->name[0]));
        return nullptr;
    }
    const uint16_t ownPort = e.userAgent.GetFirstProfile()
                                 ? e.userAgent.GetFirstProfile()->GetLocalPort(letter)
                                 : KGwManager::GetListenPort(letter);
    rozozi::kstring rinstance;
    KGwUserApplication::ParseParameterRInstance(to->params, rinstance);
    return Manager().IndOptions(e.userAgent, e.msg.ces, NameAddr(*to, ownPort),
                                TransportSource(*via, letter), letter, rinstance);
}

}  // namespace

int SscOptionsIn(KSscEvent& e) {
    GwLog().Trace("SSC_OPTIONS_IN (ua=%d, connid=%d)", int(e.msg.nai), int(e.msg.ces));
    KGwCall* call = e.call;
    if (!call && !(call = NewOptionsSession(e)))
        return 0;
    // The gateway answers OPTIONS itself: 503 while it could take no call.
    const uint16_t status = KGwChannel::HasFreeChannel(call->Interconnection) ? 200 : 503;
    Manager().Stack().SendOptionsResult(*call, status);
    if ((call = Again(e)))
        KGwUserApplication::CheckHeaderExtensions(*call, e.handle, "OPTIONS");
    return 0;
}

}  // namespace voip
