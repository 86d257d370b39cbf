// Incoming calls on the session-control side: the INVITE that creates a
// gateway call (or changes one), the ACK that connects it, the far end's
// and the stack's closing, and the stack's error reports. What each reads of
// the received message it reads through the steps at the top.

#include <strings.h>

#include <cstring>

#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwSscEvent.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwTransfer.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/KGlobalParameters.h"
#include "vx9results.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace voip {

using rozozi::kstring;

namespace sscsteps {

KGwManager& Manager() { return *KGwManager::Instance(); }

const ssc_header* Header(const KSscEvent& e, uint16_t id) {
    return ssc_parse_header(e.handle, id, 0, 1);
}

// --- reading steps --------------------------------------------------------

KGwAddress UriAddress(const sipkit::KSipUri& uri, uint16_t port) {
    KGwAddress out;
    out.User = UserOf(uri);
    out.Host = HostOf(uri);
    out.Port = uri.port ? uri.port : port;
    return out;
}

// RFC 3261 25.1: a display-name is tokens or a quoted-string; the gateway
// keeps its text, as it quotes it again when it writes a header.
rozozi::kstring DisplayText(const std::string& display) {
    if (display.size() < 2 || display.front() != '"' || display.back() != '"')
        return display;
    rozozi::kstring text;
    for (size_t n = 1; n + 1 < display.size(); ++n) {
        if (display[n] == '\\' && n + 2 < display.size())
            ++n;  // quoted-pair: the character stands for itself
        text += display[n];
    }
    return text;
}

KGwAddress NameAddr(const ssc_header& h, uint16_t port) {
    KGwAddress out = UriAddress(h.uri, port);
    out.DisplayName = DisplayText(h.display);
    return out;
}

// sip, sips, tel or another absolute URI; never the wildcard or nothing.
bool UriAccepted(const sipkit::KSipUri& uri) {
    return !uri.scheme.empty() && uri.scheme != "*" && (!uri.host.empty() || !uri.user.empty());
}

uint8_t TransportLetter(const std::string& viaTransport) {
    static const std::pair<const char*, uint8_t> kLetters[] = {
        {"UDP", kTransportUdp}, {"TCP", kTransportTcp}, {"TLS", kTransportTls},
        {"WS", kTransportWs},   {"WSS", kTransportWss},
    };
    for (const auto& [name, letter] : kLetters)
        if (strcasecmp(viaTransport.c_str(), name) == 0)
            return letter;
    return 0;
}

// A parameter of a Via's list ("name=value;..."); empty when absent.
std::string ViaParam(const std::string& params, const char* name) {
    const size_t length = strlen(name);
    for (size_t at = 0; at < params.size();) {
        size_t end = params.find(';', at);
        if (end == std::string::npos)
            end = params.size();
        if (strncasecmp(params.c_str() + at, name, length) == 0 && params[at + length] == '=')
            return params.substr(at + length + 1, end - at - length - 1);
        at = end + 1;
    }
    return "";
}

// The topmost Via as the stack completed it: received address and port,
// else the sent-by; the default port of the transport when none is known.
KGwAddress TransportSource(const ssc_header& via, uint8_t letter) {
    KGwAddress out;
    const std::string received = ViaParam(via.params, "received");
    out.Host = received.empty() ? HostOf(via.uri) : received;
    const std::string rport = ViaParam(via.params, "rport");
    out.Port = !rport.empty() ? uint16_t(atoi(rport.c_str()))
               : via.uri.port  ? via.uri.port
                               : KGwManager::GetDefaultPort(letter);
    return out;
}

std::list<KGwAddress> ViaList(const KSscEvent& e) {
    std::list<KGwAddress> out;
    for (const ssc_header& h : e.handle->headers)
        if (h.id == sipkit::SSC_H_VIA) {
            KGwAddress a;
            a.Host = HostOf(h.uri);
            a.Port = h.uri.port ? h.uri.port : kNoPort;
            out.push_back(a);
        }
    return out;
}

KGwSdpMedia* CurrentMedia(const KGwSdp& sdp) { return sdp.CurrentMedia(); }

void RemoveMedia(KGwSdp& sdp, KGwSdpMedia* media) {
    sdp.Media.remove_if([media](const std::unique_ptr<KGwSdpMedia>& m) { return m.get() == media; });
}

// The media lines of a received SDP in the body's order.
std::vector<const ssc_header*> MediaLines(const ssc_handle* handle, const ssc_header* body) {
    std::vector<const ssc_header*> lines;
    for (int audio = 0, t38 = 0;;) {
        const ssc_header* a = ssc_parse_sub_header(handle, body, sipkit::SSC_H_SDP_AUDIO_LINE, audio);
        const ssc_header* t = ssc_parse_sub_header(handle, body, sipkit::SSC_H_SDP_T38_LINE, t38);
        if (!a && !t)
            return lines;
        const bool audioFirst = a && (!t || a->sdp.mediaIndex < t->sdp.mediaIndex);
        lines.push_back(audioFirst ? a : t);
        audioFirst ? ++audio : ++t38;
    }
}

// Offer intake: the first usable line of the offer; t38 tells whether T.38
// was newly offered.
KIntake OfferIntake(KGwCall& call, const KSscEvent& e, const ssc_header* body, bool& t38) {
    KGwSdp& sdp = *call.Sdp;
    Manager().CopySdpHeader(call, sdp, e.handle);
    for (const ssc_header* line : MediaLines(e.handle, body)) {
        if (line->sdp.mediaProfile == sipkit::kSdpNoProfile)
            continue;
        KGwSdpMedia* media = sdp.FindMedia(line->sdp.mediaIndex);
        if (!media) {
            media = sdp.CreateSdpMediaDefault();
            if (!media) {
                call.Log.Notice("SSC_INVITE_IN - Failed to create SDP media default");
                return KIntake::kNoMedia;
            }
        }
        if (media->MediaProfile != kMediaProfileT38 && line->sdp.mediaProfile == kMediaProfileT38) {
            t38 = true;
            media->SavedMediaProfile = media->MediaProfile;
        }
        media->MediaProfile = line->sdp.mediaProfile;
        media->MediaIndex = line->sdp.mediaIndex;
        // Reading the offer puts the custom codecs in the offer's order and
        // drops those it lacks: whether any was in common is known only
        // before.
        const bool custom = !media->CustomCodecs.empty();
        if (Manager().ProcessRemoteSdp(call, sdp, *media, e.handle, body, line) == 1 &&
            media->RemoteRtpPort != 0) {
            if (custom && media->MediaProfile <= kvatUdpTlsRtpSavpf &&
                (media->CustomCodecs.empty() || !KGwUserApplication::MatchCustomCodecs(call, *media)))
                return KIntake::kCodecsMismatched;
            return KIntake::kUsable;
        }
        RemoveMedia(sdp, media);
    }
    return KIntake::kNone;
}

// Answer intake: every audio or T.38 line of the answer updates its media;
// a line left without ports is dropped. False when a media could not be
// created.
bool AnswerIntake(KGwCall& call, const KSscEvent& e, const ssc_header* body, const char* failure) {
    KGwSdp& sdp = *call.Sdp;
    Manager().CopySdpHeader(call, sdp, e.handle);
    for (const ssc_header* line : MediaLines(e.handle, body)) {
        KGwSdpMedia* media = sdp.FindMedia(line->sdp.mediaIndex);
        if (!media) {
            media = sdp.CreateSdpMediaDefault();
            if (!media) {
                call.Log.Notice("%s", failure);
                return false;
            }
            media->MediaProfile = line->sdp.mediaProfile;
            media->MediaIndex = line->sdp.mediaIndex;
        }
        if (Manager().ProcessRemoteSdp(call, sdp, *media, e.handle, body, line) == 0 ||
            media->LocalRtpPort == 0 || media->RemoteRtpPort == 0)
            RemoveMedia(sdp, media);
    }
    return true;
}

// The answer completes the exchange; else the status to fail the call with.
uint16_t AnswerChecks(KGwCall& call, const char* event) {
    KGwSdp& sdp = *call.Sdp;
    if (sdp.OfferAnswerState != KGwSdp::kAnswerSent &&
        sdp.OfferAnswerState != KGwSdp::kAnswerReceived) {
        call.UaLog.With("sdp_state=%d", int(sdp.OfferAnswerState))
            .Notice("%s - Invalid SDP state", event);
        return 488;
    }
    const KGwSdpMedia* media = CurrentMedia(sdp);
    if (sdp.RelayChannel == -1 && media && media->MediaProfile == kvatRtpSavp &&
        (media->LocalCrypto.Suite == kscsNone || media->RemoteCrypto.Suite == kscsNone)) {
        call.UaLog
            .With("local_crypto=%d, remote_crypto=%d", int(media->LocalCrypto.Suite),
                  int(media->RemoteCrypto.Suite))
            .Notice("%s - Invalid SRTP crypto suite", event);
        return 488;
    }
    return 0;
}

// The status record of a closing or failure: the Reason's Q.850 cause and
// the SIP-I part.
void StatusRecord(const KSscEvent& e, KVoIPStatusEventMsg& record, uint16_t status) {
    record.status_code = status;
    if (const ssc_header* reason = Header(e, sipkit::SSC_H_REASON);
        reason && strcasecmp(reason->name.c_str(), "Q.850") == 0)
        record.q850_cause = uint16_t(reason->number);
    if (const ssc_header* isup = Header(e, sipkit::SSC_H_ISUP_BODY))
        KGwUserApplication::GetIsupBody(record, *isup);
}

// The method of the message's CSeq as the stack names it; empty without.
kstring MethodText(const KSscEvent& e) {
    const ssc_header* cseq = Header(e, sipkit::SSC_H_CSEQ);
    const char* text = cseq ? KGwUserApplication::SipMethod2Text(cseq->method) : nullptr;
    return text ? text : "";
}

bool IsRegistrationOrSubscription(uint32_t state) {
    return state >= CALL_STATE_REGISTER_FIRST && state <= CALL_STATE_SUBSCRIBE_LAST;
}

bool IsSessionWithoutChannel(uint32_t state) {
    return IsRegistrationOrSubscription(state) ||
           (state >= CALL_STATE_OPTIONS_SENT && state <= CALL_STATE_REGISTER_RECEIVED);
}

// The call of the event again after an event was raised: the application
// may have ended it in its handler.
KGwCall* Again(const KSscEvent& e) { return e.userAgent.GetCall(e.msg.ces); }

// A hold or its end that the received SDP showed: raised once.
void PendingHoldReport(KGwCall& call) {
    if (const uint32_t pending = call.PendingEvent) {
        call.PendingEvent = 0;
        Manager().IndEvent(call, uint16_t(pending));
    }
}

KGwCall* NewSessionRecord(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& to,
                          const KGwAddress& source, uint8_t transport, const kstring& rinstance) {
    KGwProfile* profile =
        userAgent.GetProfileByRegisterDomain(to.User, to.Host, to.Port, rinstance);
    if (!profile)
        profile = userAgent.GetFirstProfile();
    KGwCall* call = userAgent.AddCall(profile, connId);
    if (!call)
        return nullptr;
    call->SetLocalParty(to);
    call->SourceAddress = source;
    call->Transport = transport;
    return call;
}

}  // namespace sscsteps

using namespace sscsteps;

// --- the gateway call of an incoming INVITE ---------------------------------

KGwCall* KGwManager::IndNewCall(KGwUserAgent& userAgent, uint16_t connId, const KGwAddress& from,
                                const KGwAddress& to, const KGwAddress& requestUri,
                                const KGwAddress& source, const std::list<KGwAddress>& vias,
                                uint8_t transport, const kstring& rinstance) {
    KGwCall* call = NewSessionRecord(userAgent, connId, to, source, transport, rinstance);
    if (!call)
        return nullptr;
    KGwProfile* profile = call->Profile;
    call->RemoteParty = from;
    call->RequestUri = requestUri;
    call->ViaList = vias;
    call->State = CALL_STATE_INCOMING_OFFERED;
    call->Sdp = std::make_unique<KGwSdp>(call);
    GwLog().Trace("New call indication (ua=%d, connid=%d, callid=%d, profile=%d)",
                  int(userAgent.Id), int(connId), int(call->UniqueCallId),
                  profile ? int(profile->Id) : -1);
    return call;
}

void KGwManager::IndCallClosed(KGwCall& call) {
    if (KGwChannel* channel = GetChannel(call))
        channel->SetCall(nullptr);
    call.UserAgent->RemoveCall(&call);
}

// --- SSC_INVITE_IN (225) ----------------------------------------------------

namespace {

// A connected call whose far end offers T.38: switched at once when the
// configuration says so, else the application answers SWITCH_TO_T38.
void SwitchToT38(KGwCall& call, KGwSipStack& stack) {
    KGwSdp& sdp = *call.Sdp;
    if (VoIPValues()->AutomaticSwitchToT38) {
        sdp.T38State = KGwT38State::InUse;
        stack.SendInviteResult(call, 200, true, true);
    } else {
        if (sdp.T38State == KGwT38State::TxPrepared) {
            const KGwSdpMedia* media = CurrentMedia(sdp);
            if (!media || media->T38.T38Enabled) {
                sdp.T38State = KGwT38State::TxPreparedOffered;
            } else if (media->T38.G711Fallback) {
                // The fax falls back to G.711: the prepared transmission ends.
                rozozi::KPlainData<int32_t> result(6);
                Manager().IndEvent(&call, KGwEvtId::FAX_CHANNEL_FREE, 6, result);
                sdp.T38State = KGwT38State::Offered;
            } else {
                sdp.T38State = KGwT38State::TxPreparedOffered;
            }
        } else {
            sdp.T38State = KGwT38State::Offered;
        }
        stack.SendInviteResult(call, 100, false, false);
    }
    Manager().IndEvent(call, KGwEvtId::SWITCH_TO_T38);
}

// A new connection: the call, or null when the request is dropped.
KGwCall* NewIncomingCall(KSscEvent& e) {
    const int ua = e.msg.nai, connid = e.msg.ces;
    const ssc_header* from = Header(e, sipkit::SSC_H_FROM);
    const ssc_header* to = Header(e, sipkit::SSC_H_TO);
    const ssc_header* uri = Header(e, sipkit::SSC_H_REQUEST_URI);
    const ssc_header* via = Header(e, sipkit::SSC_H_VIA);
    if (!from || !to || !uri || !via) {
        GwLog().Notice("SSC_INVITE_IN - Missing mandatory header (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    if (!UriAccepted(from->uri) || !UriAccepted(to->uri) || !UriAccepted(uri->uri)) {
        GwLog().Notice("SSC_INVITE_IN - Invalid URI (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    const uint8_t letter = TransportLetter(via->name);
    if (!letter) {
        GwLog().Notice("SSC_INVITE_IN - Invalid transport type (ua=%d, connid=%d, transport=%d)",
                       ua, connid, via->name.empty() ? 0 : int(via->name[0]));
        return nullptr;
    }
    const KGwAddress source = TransportSource(*via, letter);
    const uint16_t ownPort = e.userAgent.GetFirstProfile()
                                 ? e.userAgent.GetFirstProfile()->GetLocalPort(letter)
                                 : KGwManager::GetListenPort(letter);
    kstring rinstance;
    KGwUserApplication::ParseParameterRInstance(to->params, rinstance);
    return Manager().IndNewCall(e.userAgent, e.msg.ces,
                                NameAddr(*from, KGwManager::GetDefaultPort(letter)),
                                NameAddr(*to, ownPort), UriAddress(uri->uri, ownPort), source,
                                ViaList(e), letter, rinstance);
}

}  // namespace

int SscInviteIn(KSscEvent& e) {
    const int ua = e.msg.nai;
    GwLog().Trace("SSC_INVITE_IN (ua=%d, connid=%d)", ua, int(e.msg.ces));
    KGwCall* call = e.call;
    if (!call && !(call = NewIncomingCall(e)))
        return ksSuccess;
    KGwSipStack& stack = Manager().Stack();
    // The gateway's own refusal ends the call: its release then reports no
    // SIP_CANCEL of a call the application never saw.
    auto refuse = [&](uint16_t status) {
        stack.SendInviteResult(*call, status, true, false);
        if (call->State == CALL_STATE_INCOMING_OFFERED)
            call->State = CALL_STATE_CLOSING;
        return ksSuccess;
    };
    if (!call->Sdp) {
        call->Log.Notice("SSC_INVITE_IN - Failed to get SDP");
        return refuse(500);
    }
    call->PendingEvent = 0;
    KGwSdp& sdp = *call->Sdp;
    bool offered = false, t38 = false;
    if (const ssc_header* body = Header(e, sipkit::SSC_H_SDP_BODY)) {
        const KIntake intake = OfferIntake(*call, e, body, t38);
        sdp.OfferAnswerState = KGwSdp::kRemoteOfferReceived;
        if (intake == KIntake::kNoMedia)
            return refuse(500);
        KGwSdpMedia* media = CurrentMedia(sdp);
        if (!media && sdp.RelayChannel == -1) {
            call->Log.Notice("SSC_INVITE_IN - Failed to get SDP media");
            return refuse(500);
        }
        if (intake == KIntake::kNone || (media && media->MediaProfile == kMediaProfileNone)) {
            call->UaLog.Notice("SSC_INVITE_IN - Unknown media profile");
            return refuse(488);
        }
        if (intake == KIntake::kCodecsMismatched) {
            call->UaLog.Notice("SSC_INVITE_IN - Codecs mismatched");
            return refuse(488);
        }
        offered = true;
    } else {
        sdp.OfferAnswerState = KGwSdp::kNothingPending;
    }
    if (const ssc_header* isup = Header(e, sipkit::SSC_H_ISUP_BODY))
        KGwUserApplication::GetIsupBody(*call, *isup);
    KGwUserApplication::GetDiversionHeader(*call, e.handle);
    call->HeaderExtensionsIn.clear();
    for (const ssc_header& h : e.handle->headers) {
        if (h.id != sipkit::SSC_H_EXTENSION)
            continue;
        call->HeaderExtensionsIn[h.name] = h.text;
        if (strcasecmp(h.name.c_str(), "X-CALLID") == 0)
            call->XCallId = h.text;
        else if (strcasecmp(h.name.c_str(), "X-CALLERID") == 0)
            call->XCallerId = h.text;
    }
    if (const ssc_header* expires = Header(e, sipkit::SSC_H_SESSION_EXPIRES))
        call->SessionExpires = int32_t(expires->number);
    if (const ssc_header* callId = Header(e, sipkit::SSC_H_CALL_ID))
        call->SipCallId = callId->text;
    KGwUserApplication::GetAuthorizationHeader(*call, e.handle);
    stack.CallTransferProcess(call, sipkit::kInvite + sipkit::kIn, e.handle, nullptr);
    if (!(call = Again(e)))
        return ksSuccess;

    if (call->State == CALL_STATE_INCOMING_OFFERED && GlobalParameters[kAssociateChannelParameter]) {
        if (!KGwChannel::HasFreeChannel(call->Interconnection)) {
            call->UaLog.Notice("SSC_INVITE_IN - No free channel");
            stack.SendCloseSessionRequest(*call, 503);
            call->State = CALL_STATE_CLOSING;
            return ksSuccess;
        }
        Manager().IndEvent(*call, KGwEvtId::SIP_INVITE);
        if (!(call = Again(e)))
            return ksSuccess;
    } else if (call->State == CALL_STATE_INCOMING_OFFERED) {
        call->State = CALL_STATE_INCOMING_NEW;
        Manager().IndEvent(*call, KGwEvtId::NEW_CALL);
        if (!(call = Again(e)) || call->State == CALL_STATE_CLOSING)
            return ksSuccess;
    } else {
        Manager().IndHeaderExtensions(*call, "INVITE");
    }

    switch (call->State) {
        case CALL_STATE_INCOMING_OFFERED:
        case CALL_STATE_INCOMING_NEW:
            stack.SendInviteResult(*call, 100, false, false);
            break;
        case CALL_STATE_OUTGOING_CONNECTED:
        case CALL_STATE_INCOMING_CONNECTED:
            if (t38) {
                SwitchToT38(*call, stack);
                if (!(call = Again(e)))
                    return ksSuccess;
                break;
            }
            if (offered && GlobalParameters[kApproveOffersParameter] && call->SdpUpdateState == 0) {
                // The application approves the new offer (SDP_UPDATED_RESPONSE)
                // within the timer's minute.
                call->SdpUpdateState = 2;
                stack.SendInviteResult(*call, 100, false, false);
                KVoIPSdpUpdatedEventMsg updated;
                updated.needs_response = true;
                Manager().IndEvent(call, KGwEvtId::SDP_UPDATED, -1, updated);
                if (KGwCall* again = Again(e))
                    again->StartTimer(CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE);
                return ksSuccess;
            }
            stack.SendInviteResult(*call, 200, true, true);
            break;
        default:
            break;
    }
    switch (call->State) {
        case CALL_STATE_INCOMING_NEW:
        case CALL_STATE_INCOMING_CONNECT:
        case CALL_STATE_OUTGOING_CONNECTED:
        case CALL_STATE_INCOMING_CONNECTED:
            PendingHoldReport(*call);
            break;
        default:
            break;
    }
    return ksSuccess;
}

// --- SSC_ACK_IN (226) -------------------------------------------------------

int SscAckIn(KSscEvent& e) {
    KGwCall& call = *e.call;
    call.UaLog.Trace("SSC_ACK_IN");
    KGwUserApplication& app = Manager();
    if (!call.Sdp) {
        call.Log.Notice("SSC_ACK_IN - Failed to get SDP");
        app.CallFailed(call, 500);
        return ksSuccess;
    }
    KGwUserApplication::CheckHeaderExtensions(call, e.handle, "ACK");
    call.PendingEvent = 0;
    KGwSdp& sdp = *call.Sdp;
    if (const ssc_header* body = Header(e, sipkit::SSC_H_SDP_BODY)) {
        if (!AnswerIntake(call, e, body, "SSC_ACK_IN - Failed to create SDP media default")) {
            app.CallFailed(call, 500);
            return ksSuccess;
        }
        if (sdp.OfferAnswerState == KGwSdp::kLocalOfferSent)
            sdp.OfferAnswerState = KGwSdp::kAnswerReceived;
    }
    if (!CurrentMedia(sdp) && sdp.RelayChannel == -1) {
        call.Log.Notice("SSC_ACK_IN - Failed to get SDP media");
        app.CallFailed(call, 500);
        return ksSuccess;
    }
    if (const uint16_t status = AnswerChecks(call, "SSC_ACK_IN")) {
        app.CallFailed(call, status);
        return ksSuccess;
    }
    if (call.State == CALL_STATE_INCOMING_CONNECT) {
        if (const ssc_header* callId = Header(e, sipkit::SSC_H_CALL_ID))
            call.SipCallId = callId->text;
        if (const ssc_header* from = Header(e, sipkit::SSC_H_FROM))
            call.RemoteTag = from->tag;
        if (const ssc_header* to = Header(e, sipkit::SSC_H_TO))
            call.LocalTag = to->tag;
        call.State = CALL_STATE_INCOMING_CONNECTED;
        if (call.TransferState != 5) {
            Manager().IndEvent(call, KGwEvtId::CONNECT);
            if (!Again(e))
                return ksSuccess;
        }
    }
    app.Stack().CallTransferProcess(&call, sipkit::kAck + sipkit::kIn, nullptr, nullptr);
    if (KGwCall* again = Again(e))
        PendingHoldReport(*again);
    return ksSuccess;
}

// --- closing ------------------------------------------------------------------

int SscCloseSessionIn(KSscEvent& e) {
    KGwCall& call = *e.call;
    const kstring method = MethodText(e);
    call.UaLog.With("message=\"%s\"", method.c_str()).Trace("SSC_CLOSE_SESSION_IN");
    if (IsRegistrationOrSubscription(call.State))
        return ksSuccess;
    if (!method.empty())
        KGwUserApplication::CheckHeaderExtensions(call, e.handle, method.c_str());
    KVoIPStatusEventMsg record;
    StatusRecord(e, record, 0);
    switch (call.State) {
        case CALL_STATE_INCOMING_OFFERED:
            Manager().IndEvent(&call, KGwEvtId::SIP_CANCEL, -1, record);
            break;
        case CALL_STATE_INCOMING_NEW:
        case CALL_STATE_INCOMING_RINGBACK:
        case CALL_STATE_INCOMING_RINGBACK_STUN:
        case CALL_STATE_INCOMING_PRE_CONNECT:
        case CALL_STATE_INCOMING_PRE_CONNECT_STUN:
        case CALL_STATE_INCOMING_CONNECT:
        case CALL_STATE_INCOMING_CONNECT_STUN:
            record.status_code = 487;
            Manager().IndEvent(&call, KGwEvtId::CALL_FAIL, -1, record);
            break;
        case CALL_STATE_OUTGOING_CONNECTED:
        case CALL_STATE_INCOMING_CONNECTED:
            Manager().IndEvent(&call, KGwEvtId::DISCONNECT, -1, record);
            break;
        default:
            break;
    }
    KGwCall* again = Again(e);
    if (!again)
        return ksSuccess;
    again->State = CALL_STATE_CLOSING;
    Manager().Stack().SendCloseSessionResult(*again);
    return ksSuccess;
}

int SscCallClosedIn(KSscEvent& e) {
    KGwCall* call = e.call;
    const kstring method = MethodText(e);
    call->UaLog.With("message=\"%s\"", method.c_str()).Trace("SSC_CALL_CLOSED_IN");
    if (!method.empty()) {
        KGwUserApplication::CheckHeaderExtensions(*call, e.handle, method.c_str());
        if (!(call = Again(e)))
            return ksSuccess;
    }
    KGwSipStack& stack = Manager().Stack();
    // A registration or subscription that the stack ends is over for the
    // application too.
    if (call->State == 18)  // registered
        Manager().IndRegisterResult(*call, 0, 0);
    else if (call->State == 23)  // subscribed
        Manager().IndSubscribeResult(*call, 0, 0);
    if (call->State == CALL_STATE_INCOMING_OFFERED) {
        KVoIPStatusEventMsg record;
        StatusRecord(e, record, 0);
        Manager().IndEvent(call, KGwEvtId::SIP_CANCEL, -1, record);
    } else if (!IsSessionWithoutChannel(call->State)) {
        Manager().IndEvent(*call, KGwEvtId::CHANNEL_FREE);
    }
    if (!(call = Again(e)))
        return ksSuccess;
    if (!IsSessionWithoutChannel(call->State)) {
        stack.CallTransferProcess(call, sipkit::SSC_CALL_CLOSED_IN, nullptr, nullptr);
        if (!(call = Again(e)))
            return ksSuccess;
    }
    // The only place where the call record ends.
    Manager().IndCallClosed(*call);
    return ksSuccess;
}

int SscCloseSessionCo(KSscEvent& e) {
    const ssc_header* status = Header(e, sipkit::SSC_H_STATUS);
    const int code = status ? int(status->number) : 0;
    const kstring method = MethodText(e);
    e.call->UaLog.With("code=%d, message=\"%s\"", code, method.c_str())
        .Trace("SSC_CLOSE_SESSION_CO");
    if (status && !method.empty()) {
        const kstring key = std::to_string(code) + " " + method;
        KGwUserApplication::CheckHeaderExtensions(*e.call, e.handle, key.c_str());
    }
    return ksSuccess;
}

// --- SSC_ERROR_IN (63) ----------------------------------------------------------

namespace {

// RFC 3261 13.3.1.4: the answer of the call was never acknowledged; the
// stack hangs up with BYE and ends the session, and the application hears
// that its call is over now, not when the far end answers the BYE.
int NoAck(KGwCall& call) {
    const uint32_t state = call.State;
    if (state != CALL_STATE_INCOMING_CONNECT && state != CALL_STATE_INCOMING_CONNECT_STUN &&
        state != CALL_STATE_INCOMING_CONNECTED)
        return ksSuccess;
    call.Log.Notice("No ACK for the answer of the call, released");
    call.State = CALL_STATE_CLOSING;
    KVoIPStatusEventMsg record;
    Manager().IndEvent(&call, KGwEvtId::DISCONNECT, -1, record);
    return ksSuccess;
}

}  // namespace

int SscErrorIn(KSscEvent& e) {
    GwLog().Notice("SSC_ERROR_IN");
    const std::vector<uint8_t> report = sipkit::ReadPayload(&e.msg);
    auto at = [&](size_t n) { return n < report.size() ? report[n] : 0; };
    const int origin = at(0), code = at(1) | at(2) << 8, header = at(3), param = at(4),
              fatal = at(5), event = at(6);
    if (code == sipkit::SIP_ERR_NO_REMOTE_RESPONSE && origin == sipkit::kEntitySsc &&
        param == sipkit::kAck && e.call)
        return NoAck(*e.call);
    if (code == 24 || code == 25)
        return ksSuccess;  // timeouts come through the transaction's own events
    GwLog().Notice("(connid=%d) Receive Error Message", int(e.msg.ces));
    if (origin == sipkit::kEntitySip)
        GwLog().Notice("\tfrom SIP entity");
    else if (origin == sipkit::kEntitySsc)
        GwLog().Notice("\tfrom SSC entity");
    GwLog().Notice("\t\tcode      = 0x%x (%d) = %s", code, code, KGwUserApplication::SipError2Text(code));
    GwLog().Notice("\t\theader id = 0x%x (%d)", header, header);
    GwLog().Notice("\t\tparam     = 0x%x (%d) = %s", param, param, KGwUserApplication::SipParam2Text(param));
    GwLog().Notice("\t\tfatal     = %d", fatal);
    GwLog().Notice("\t\tevent     = %x (%c)", event, event & 0x7F);
    return ksSuccess;
}

}  // namespace voip
