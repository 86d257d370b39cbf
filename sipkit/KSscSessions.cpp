// Session control (131): the entity, the dispatch of the application's
// handles and of the SIP entity's primitives to the session's usage, and
// the life every session shares (KSscSessions.h).
#include "sipkit/KSscSessions.h"

#include <algorithm>

#include "sipkit/KSipConfig.h"
#include "sipkit/KSipEntities.h"
#include "sipkit/KSipIdleLinks.h"
#include "sipkit/KSipRandom.h"
#include "sipkit/KSipUasChecks.h"
#include "sipkit/KSscContent.h"

namespace sipkit {

namespace ssc {

KLogContext SessionLog(const KSession& s) {
    return KLogContext::Fields(&LogLine, "ua=%d, connid=%d", s.ua, s.connid);
}

KLogContext ConnectionLog(const KSession& s) {
    return KLogContext::Fields(&LogLine, "connid=%d", s.connid);
}

KLogContext MessageLog(const message& msg) {
    return KLogContext::Fields(&LogLine, "code=%d, ua=%d, connid=%d", msg.code, msg.nai, msg.ces);
}

void KSscSessions::Receive(KMsgPtr msg) {
    if (msg->code == kTimerExpiry)
        return Expired(msg.get());
    if (msg->from == kEntitySm) {
        if (msg->code == SM_SET_CONFIG_RQ || msg->code == SM_RESET_CONFIG_RQ) {
            ConfirmCheckedConfig(std::move(msg), [](const std::vector<uint8_t>& block) {
                std::vector<KSscConfigEntry> entries;
                return DecodeSscConfig(block.data(), block.size(), entries);
            }, "SSC");
        }
        return;
    }
    if (msg->from == kEntityApplication)
        return FromApplication(msg.get());
    if (msg->from == kEntitySip)
        return FromSip(msg.get());
    Log(klNotice, "SSC: message from entity %d ignored (code=%d)", msg->from, msg->code);
}

void KSscSessions::Stop() {
    profiles.clear();
    pendingParams.clear();
    ClearMediaProfiles();
    sessions.clear();
    heldIds.clear();
    byTx.clear();
    byCallId.clear();
    ClearConnectionHolds();
}

// --- application side -------------------------------------------------------
void KSscSessions::FromApplication(const message* msg) {
    KHeaders headers;
    if (!DecodeHeaders(ReadPayload(msg), headers)) {
        MessageLog(*msg).Notice("SSC: undecodable handle");
        return;
    }
    if (msg->code == SSC_PROFILE_REG_RQ)
        return RegisterProfile(msg, headers);
    if (msg->code == SSC_PROFILE_REMOVE_RQ)
        return RemoveProfile(msg);
    if (msg->code == SSC_MEDIA_PROFILE_REG_RQ)
        return RegisterMediaProfile(msg, headers);
    const KKey key{msg->nai, msg->ces};
    auto found = sessions.find(key);
    KSession* session = found == sessions.end() ? nullptr : &found->second;
    switch (msg->code) {
    case SSC_PARAM_SESSION_RQ:
        // Before the session's first request the parameters wait for it;
        // before an answer they apply to the session at once.
        (session ? session->params : pendingParams[key]) = std::move(headers);
        return;
    case kInvite:
    case kSubscribe:
    case kRegister:
    case kOptions:
        return ApplicationRequest(session, key, msg->code, msg->profile, headers);
    case SSC_CALL_FLUSH_RQ:
        pendingParams.erase(key);
        if (session)
            Erase(*session);
        return;
    default:
        break;
    }
    if (!session) {
        MessageLog(*msg).Notice("SSC: no session");
        return;
    }
    if (msg->profile != kNoProfile)
        session->profile = msg->profile;  // an answer names the profile that answers
    // Requests inside a dialog go only in a call's: a single request or a
    // subscription has no dialog of that kind to carry them.
    const bool inDialog = msg->code == kPrack || msg->code == kUpdate || msg->code == kInfo ||
                          msg->code == kMessage || msg->code == kRefer || msg->code == kNotify;
    if (inDialog && !session->IsCall()) {
        Log(klNotice, "SSC: request in a session that is no call (code=%d, connid=%d)", msg->code,
            msg->ces);
        return RefuseLocally(*session, msg->code, 481);
    }
    switch (msg->code) {
    case kAck: return SendAck(*session, headers);
    case kCloseSession: return Close(*session, headers);
    case kInvite + kRs: return AnswerInvite(*session, headers);
    case kCloseSession + kRs: return AnswerClose(*session, headers);
    case kPrack: return SendPrack(*session, headers);
    case kUpdate: return SendUpdate(*session, headers);
    case kInfo:
    case kMessage:
    case kRefer: return SendInfoOrMessage(*session, msg->code, headers);
    case kNotify: return SendReferNotify(*session, headers);
    case kPrack + kRs:
    case kUpdate + kRs:
    case kInfo + kRs:
    case kMessage + kRs:
    case kRefer + kRs: return AnswerInDialog(*session, msg->code - kRs, headers);
    default:
        if (msg->code > kRs + kInvite && msg->code <= kRs + kUnknownMethod && session->kind == kRequestIn)
            return AnswerRequest(*session, headers);
        Log(klNotice, "SSC: unhandled code from application (%d)", msg->code);
    }
}

// A request of the application opens a session on its connection; on an
// existing one only the request of that session's usage goes: a call's
// re-INVITE, an established subscription's SUBSCRIBE (RFC 3265 3.1.4.2:
// refresh, or Expires 0 to end it), a granted registration's REGISTER.
void KSscSessions::ApplicationRequest(KSession* session, const KKey& key, uint8_t method, uint16_t profile,
                                      const KHeaders& headers) {
    if (!session)
        return NewOutgoing(key, method, profile, headers);
    if (method == kInvite && session->IsCall())
        return SendReinvite(*session, headers);
    if (method == kSubscribe && session->kind == kSubscriptionOut && session->state == kEstablished) {
        SendInDialog(*session, kSubscribe, headers);
        return;
    }
    if (method == kRegister && session->registerRefresh)
        return Reregister(*session, key, profile, headers);
    Log(klNotice, "SSC: request in an existing session not handled yet (code=%d, connid=%d)", method,
        key.second);
}

void KSscSessions::NewOutgoing(const KKey& key, uint8_t method, uint16_t profile, const KHeaders& headers,
                               const std::string& sameCallId, uint32_t cseq) {
    KSession s;
    s.ua = key.first;
    s.connid = key.second;
    s.profile = profile;
    s.kind = method == kInvite ? kInviteOut : method == kSubscribe ? kSubscriptionOut : kRequestOut;
    s.localCseq = cseq;
    if (auto pending = pendingParams.find(key); pending != pendingParams.end()) {
        s.params = std::move(pending->second);
        pendingParams.erase(pending);
    }
    const KSipUri target = RequestTarget(method, headers, s.params);
    const ssc_header* sendTo = First(headers, SSC_H_SEND_TO);
    // RFC 3261 8.1.2: a first Route (loose routing) is the next hop.
    const ssc_header* route = First(headers, SSC_H_ROUTE);
    const KSipUri& hop = route ? route->uri : target;
    // The transport the application's Via names (its session
    // parameters) is the one it asked for; else the hop's or the
    // target's transport parameter.
    const ssc_header* via = Given(headers, s.params, SSC_H_VIA);
    const char asked = via ? ViaTransportLetter(via->name) : 'U';
    s.route.transport = asked != 'U'               ? asked
                        : UriTransport(hop) != 'U' ? UriTransport(hop)
                                                   : UriTransport(target);
    // RFC 3261 19.1.2, RFC 3263 4.2: TLS (and sips) listens on 5061 by default.
    const uint16_t defaultPort = s.route.transport == 'L' ? 5061 : 5060;
    KSipAddr dest;
    if (target.host.empty() ||
        !ParseHostAddress(sendTo && !sendTo->uri.host.empty() ? sendTo->uri.host : hop.host,
                          sendTo && sendTo->uri.port ? sendTo->uri.port
                          : hop.port                 ? hop.port
                                                     : defaultPort,
                          dest)) {
        // Names are not resolved (yet): only numeric hosts are reached.
        SessionLog(s).Notice("SSC: request without a numeric destination");
        s.request.method = MethodName(method);
        s.request.uri = target;
        return FailAtOnce(s, SIP_ERR_NO_ADDRESS);
    }
    s.route.addr = dest;
    KLocalAccess local;
    const bool haveLocal = FindLocalAccess(s.ua, s.route.transport, local);
    KSipText& r = s.request;
    r.method = MethodName(method);
    r.uri = target;
    r.maxForwards = 70;
    if (const ssc_header* forwards = Given(headers, s.params, SSC_H_MAX_FORWARDS))
        r.maxForwards = int(forwards->number);
    if (const ssc_header* from = Given(headers, s.params, SSC_H_FROM))
        s.local = AddressOf(*from);
    else
        s.local.uri = LocalUri(local, haveLocal, std::to_string(s.ua));
    s.local.tag = NewTag();
    if (const ssc_header* to = Given(headers, s.params, SSC_H_TO))
        s.remote = AddressOf(*to);
    else
        s.remote.uri = target;
    r.from = s.local;
    r.to = s.remote;
    const ssc_header* callId = First(headers, SSC_H_CALL_ID);
    r.callId = !sameCallId.empty()                ? sameCallId
               : callId && !callId->text.empty() ? callId->text
                                                 : NewCallId();
    r.cseq = s.localCseq;
    r.cseqMethod = r.method;
    if (const ssc_header* contact = Given(headers, s.params, SSC_H_CONTACT))
        r.contact = {AddressOf(*contact)};
    else if (haveLocal)
        r.contact = {LocalContact(local, s.route.transport)};
    AddContent(r, headers);
    AddProfileDefaults(r, s.profile);
    s.remoteTarget = r.uri;
    s.tx = NewTx();
    s.last = r;
    if (byCallId.count(r.callId)) {
        SessionLog(s).Notice("SSC: Call-ID already in use");
        return FailAtOnce(s, SIP_ERR_PARAM_CONTENT);
    }
    // Moved into the table (its received-request slots are not copied);
    // the request is read from there on.
    KSession& stored = sessions[key] = std::move(s);
    const KSipText& request = stored.request;
    heldIds[key.first].Set(key.second, true);
    Track(stored, stored.tx);
    byCallId[request.callId] = key;
    ToSip(method, stored.ua, stored.tx, stored.route, request);
    if (method == kInvite)
        MediaBody(stored, SdpOf(request), true);
}

// The answer to a single request of the far end (OPTIONS, REGISTER).
void KSscSessions::AnswerRequest(KSession& s, const KHeaders& headers) {
    const ssc_header* status = First(headers, SSC_H_STATUS);
    const int code = status && status->number ? int(status->number) : 200;
    SendResponse(s, s.tx, s.request, code, headers);
    if (code >= 200) {  // a provisional answer leaves the request open
        s.call.requestEnded = true;
        End(s);
    }
}

// --- SIP side ------------------------------------------------------------------
void KSscSessions::FromSip(const message* msg) {
    if (msg->code == SIP_ERROR_IN)
        return Failed(msg);
    KSipRoute route;
    std::string text;
    KSipText sip;
    if (!DecodeRouted(ReadPayload(msg), route, text) ||
        !ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip)) {
        Log(klNotice, "SSC: malformed primitive from SIP (code=%d)", msg->code);
        return;
    }
    if (sip.request)
        return RequestIn(msg->code, msg->nai, msg->ces, route, sip);
    if (msg->ces == kNoConnection) {
        // A 2xx repeated after its transaction: acknowledge it again.
        KSession* s = ByCallId(sip.callId);
        if (s && s->kind == kInviteOut && !s->call.ack.empty())
            ToSipText(kAck, s->ua, NewTx(), DialogRoute(*s), s->call.ack);
        return;
    }
    auto tx = byTx.find(msg->ces);
    if (tx == byTx.end())
        return;
    KSession& s = sessions.at(tx->second);
    s.last = sip;
    if ((msg->code == kInvite + kCo || msg->code == kOptions + kCo || msg->code == kRegister + kCo ||
         msg->code == kSubscribe + kCo) &&
        msg->ces == s.tx && Authenticate(s, sip))
        return;
    const std::optional<KOwnOffer>& offer = s.call.offerOut;
    if (msg->code == kInvite + kCo && offer && offer->method == kInvite && msg->ces == offer->tx &&
        msg->ces != s.tx)
        return ReinviteResult(s, sip);
    if (msg->ces != s.tx && msg->code != kBye + kCo && msg->code != kCancel + kCo)
        return InDialogResult(s, msg->code, msg->ces, sip);
    switch (msg->code) {
    case kInvite + kCo: return InviteResult(s, sip);
    case kBye + kCo:
        if (sip.status >= 200) {
            Event(SSC_CLOSE_SESSION_CO, s, HeadersOf(sip));
            End(s);
        }
        return;
    case kCancel + kCo: return;
    default:
        if (sip.status >= 200) {
            // Armed before the answer is reported, so that no time passes unwatched.
            const bool kept = (msg->code == kRegister + kCo && KeepRegistration(s, sip)) ||
                              (msg->code == kSubscribe + kCo && KeepSubscription(s, sip));
            Event(msg->code, s, HeadersOf(sip));
            if (!kept)
                End(s);
        }
    }
}

void KSscSessions::RequestIn(uint8_t code, uint16_t ua, uint16_t txId, const KSipRoute& route,
                             const KSipText& sip) {
    if (const KUasRefusal refusal = CheckReceivedRequest(sip, SupportedTags(ua)); refusal.status) {
        Log(klNotice, "SSC: %s refused with %d (ua=%d)",
            MethodCode(sip.method.c_str()) == kUnknownMethod ? "request of an unknown method"
                                                             : sip.method.c_str(),
            refusal.status, ua);
        return Refuse(ua, txId, route, sip, refusal.status, refusal.headers);
    }
    KSession* dialog = FindDialog(sip);
    switch (code) {
    case kInvite + kIn:
        if (sip.to.tag.empty())
            return NewIncoming(ua, txId, route, sip, kInviteIn);
        return ReinviteIn(dialog, ua, txId, route, sip);
    case kOptions + kIn:
    case kRegister + kIn:  // RFC 3261 10.3: the application acts as registrar
        if (!dialog)
            return NewIncoming(ua, txId, route, sip, kRequestIn);
        break;
    case kNotify + kIn:
        if (!dialog)
            return NotifyIn(ua, txId, route, sip);
        return ReferNotifyIn(*dialog, ua, txId, route, sip);
    case kRefer + kIn:
        if (!dialog)
            break;  // a REFER outside a call's dialog is not taken
        return InDialogRequest(dialog, code, ua, txId, route, sip);
    case kPrack + kIn:
    case kUpdate + kIn:
    case kInfo + kIn:
    case kMessage + kIn:
        if (code == kMessage + kIn && sip.to.tag.empty())
            break;  // a MESSAGE outside a dialog (RFC 3428 pager mode) is not taken
        return InDialogRequest(dialog, code, ua, txId, route, sip);
    case kAck + kIn: return AckIn(dialog, sip);
    case kBye + kIn: return ByeIn(dialog, ua, txId, route, sip);
    case kCancel + kIn: return CancelIn(txId, sip);
    default:
        break;
    }
    Refuse(ua, txId, route, sip, 501);
}

void KSscSessions::NewIncoming(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip,
                               KKind kind) {
    KHeaders replaces;
    if (const std::string* value = kind == kInviteIn ? sip.Header("Replaces") : nullptr) {
        const KSession* replaced = ReplacedDialog(*value);
        if (!replaced)
            return Refuse(ua, txId, route, sip, 481);  // RFC 3891 3: no such dialog
        ssc_header& h = replaces.emplace_back();
        h.id = SSC_H_REPLACES;
        h.text = *value;
        h.number = replaced->connid;
    }
    KHeldIds& held = heldIds[ua];
    const uint16_t connid = held.HighestFree();
    if (connid == 0 || byCallId.count(sip.callId))
        return Refuse(ua, txId, route, sip, connid == 0 ? 503 : 482);
    byCallId[sip.callId] = {ua, connid};
    KSession& s = sessions[{ua, connid}];
    held.Set(connid, true);
    s.ua = ua;
    s.connid = connid;
    s.kind = kind;
    s.request = sip;
    s.last = sip;
    s.tx = txId;
    s.route = route;
    HoldConnection(route, s.holdsConnection = true);
    s.remote = sip.from;
    s.local = sip.to;
    s.local.tag = NewTag();
    s.remoteTarget = sip.contact.empty() ? sip.from.uri : sip.contact.front().uri;
    KHeaders headers = HeadersOf(sip);
    headers.insert(headers.end(), replaces.begin(), replaces.end());
    Event(uint8_t(MethodCode(sip.method.c_str()) + kIn), s, headers);
    if (kind == kInviteIn)
        MediaBody(s, SdpOf(sip), false);
}

// A request that could not leave: its confirm with status 0, the error,
// the end of the session.
void KSscSessions::FailAtOnce(const KSession& s, uint16_t error) {
    Event(uint8_t(MethodCode(s.request.method.c_str()) + kCo), s, StatusOnly(s, 0));
    ErrorReport(s, error, MethodCode(s.request.method.c_str()));
    Event(SSC_CALL_CLOSED_IN, s, StatusOnly(s, 0));
}

void KSscSessions::Failed(const message* msg) {
    const std::vector<uint8_t> report = ReadPayload(msg);
    // The transport could not take a 2xx that waits for its ACK (its server
    // transaction's id, which only the session's wait knows): no ACK can
    // come, and repeating the 2xx would reach nobody.
    for (auto& [key, waiting] : sessions)
        if (waiting.ua == msg->nai && waiting.call.unacked && waiting.call.unacked->tx == msg->ces &&
            report.size() > 2)
            return NoAck(waiting, uint16_t(report[1] | report[2] << 8));
    auto tx = byTx.find(msg->ces);
    if (tx == byTx.end())
        return;
    KSession& s = sessions.at(tx->second);
    // The failed request's own confirm: the session's request, the BYE of
    // its close, or a request in its dialog (an INFO, a re-INVITE, ...),
    // whose method the report carries. The dialog ends with any of them
    // (RFC 3261 12.2.1.2: no response at all to a request in the dialog).
    uint8_t confirm = uint8_t(MethodCode(s.request.method.c_str()) + kCo);
    if (msg->ces == s.tx)
        s.call.requestEnded = true;  // the SIP entity let go of it
    else if (report.size() > 4 && report[4] != kBye)
        confirm = uint8_t(report[4] + kCo);
    else
        confirm = SSC_CLOSE_SESSION_CO;
    if (s.call.offerOut && s.call.offerOut->tx == msg->ces)
        s.call.offerOut.reset();
    KHeaders headers = StatusOnly(s, 0);
    Event(confirm, s, headers);
    message* error = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
    if (error) {
        SetPayload(error, report);
        o_send_message(error);
    }
    End(s);
}

// An expiry goes to the usage whose timer it is; a timer stopped or armed
// again since is ignored.
void KSscSessions::Expired(const message* msg) {
    uint32_t id = 0, reference = 0;
    if (!ReadTimer(msg, &id, &reference))
        return;
    auto found = sessions.find({uint16_t(reference), msg->ces});
    if (found == sessions.end())
        return;
    KSession& s = found->second;
    const KCall& call = s.call;
    switch (reference >> 16) {
    case kRepeatAnswer:
        if (call.unacked && id == call.unacked->repeatTimer)
            RepeatAnswer(s);
        return;
    case kRepeatReliable:
        if (call.reliable && id == call.reliable->timer)
            RepeatReliable(s);
        return;
    case kSessionRefresh:
    case kSessionExpiry:
        if (id == call.timer.timer)
            SessionTimerExpired(s, reference >> 16 == kSessionRefresh);
        return;
    case kRegisterRefresh:
        if (id == s.registerRefresh) {
            s.registerRefresh = 0;
            RefreshRegistration(s);
        }
        return;
    case kAckWait:
        if (call.unacked && id == call.unacked->ackTimer)
            NoAck(s);
        return;
    default:
        return;
    }
}

// --- profiles --------------------------------------------------------------------
void KSscSessions::RegisterProfile(const message* msg, const KHeaders& headers) {
    if (msg->profile == kNoProfile) {
        Log(klNotice, "SSC: profile registration without a profile (ua=%d)", msg->nai);
        return;
    }
    KProfile profile;
    profile.ua = msg->nai;
    uint32_t methods = 0;
    for (const ssc_header& h : headers) {
        if (h.id == SSC_H_PROFILE_PARAM)
            profile.mode = h.number;
        else if (h.id == SSC_H_SUPPORTED && !h.name.empty())
            profile.supported.push_back(h.name);
        else if (h.id == SSC_H_ALLOW)
            methods |= h.number;
    }
    profile.allow = ssc_allow_text(methods);
    // A profile registered again replaces what the kit kept of it.
    profiles[msg->profile] = std::move(profile);
    ProfileConfirm(SSC_PROFILE_REG_CO, msg);
}

void KSscSessions::RemoveProfile(const message* msg) {
    // Removing a profile the kit does not know is confirmed all the same:
    // the application removes every profile before it registers it.
    profiles.erase(msg->profile);
    ProfileConfirm(SSC_PROFILE_REMOVE_CO, msg);
}

// A media profile: kept per user agent and profile number, for the media
// lines that name no formats of their own.
void KSscSessions::RegisterMediaProfile(const message* msg, const KHeaders& headers) {
    const ssc_header* profile = nullptr;
    for (const ssc_header& h : headers)
        if (h.id == SSC_H_AUDIO_MEDIA_PROFILE || h.id == SSC_H_T38_MEDIA_PROFILE)
            profile = &h;
    if (!profile) {
        Log(klNotice, "SSC: media profile registration without a profile (ua=%d)", msg->nai);
        return;
    }
    SetMediaProfile(msg->nai, uint16_t(profile->number), headers);
    ProfileConfirm(SSC_MEDIA_PROFILE_REG_CO, msg);
}

void KSscSessions::ProfileConfirm(uint8_t code, const message* request) {
    message* msg = NewMessage(kEntitySsc, kEntityApplication, code, request->nai, request->ces);
    if (!msg)
        return;
    msg->profile = request->profile;
    o_send_message(msg);
}

void KSscSessions::AddProfileDefaults(KSipText& sip, uint16_t id) const {
    auto found = profiles.find(id);
    if (found == profiles.end())
        return;
    const KProfile& profile = found->second;
    if (!profile.supported.empty() && !sip.Header("Supported")) {
        std::string tags;
        for (const std::string& tag : profile.supported)
            tags += (tags.empty() ? "" : ", ") + tag;
        sip.headers.emplace_back("Supported", tags);
    }
    if (!profile.allow.empty() && !sip.Header("Allow"))
        sip.headers.emplace_back("Allow", profile.allow);
}

// The option tags of the profiles the application registered for the
// user agent.
std::vector<std::string> KSscSessions::SupportedTags(uint16_t ua) const {
    std::vector<std::string> tags;
    for (const auto& [id, profile] : profiles)
        if (profile.ua == ua)
            tags.insert(tags.end(), profile.supported.begin(), profile.supported.end());
    return tags;
}

// --- building blocks -------------------------------------------------------------
KSipText KSscSessions::InDialog(const KSession& s, const char* method) {
    KSipText r;
    r.method = method;
    r.uri = s.remoteTarget;
    r.maxForwards = 70;
    r.from = s.local;
    r.to = s.remote;
    r.callId = s.request.callId;
    r.cseqMethod = method;
    return r;
}

std::string KSscSessions::SendResponse(const KSession& s, uint16_t txId, const KSipText& request, int status,
                                       const KHeaders& headers, std::string* sdp) {
    KSipText r;
    r.request = false;
    r.status = status;
    const ssc_header* given = First(headers, SSC_H_STATUS);
    r.phrase = given && !given->text.empty() ? given->text : Phrase(status);
    r.via = request.via;
    r.from = request.from;
    r.to = request.to;
    if (status > 100 && r.to.tag.empty())
        r.to.tag = s.local.tag;
    r.callId = request.callId;
    r.cseq = request.cseq;
    r.cseqMethod = request.cseqMethod;
    KLocalAccess local;
    if (const ssc_header* contact = Given(headers, s.params, SSC_H_CONTACT))
        r.contact = {AddressOf(*contact)};
    else if (status > 100 && status < 300 && request.method == "INVITE" &&
             FindLocalAccess(s.ua, s.route.transport, local))
        r.contact = {LocalContact(local, s.route.transport)};
    AddContent(r, headers);
    if (status > 100)
        AddProfileDefaults(r, s.profile);
    const std::string text = r.Print();
    ToSipText(uint8_t(MethodCode(request.method.c_str()) + kRs), s.ua, txId, s.route, text);
    if (sdp)
        *sdp = SdpOf(r);
    return text;
}

void KSscSessions::Refuse(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& request,
                          int status, const std::vector<std::pair<std::string, std::string>>& extra) {
    KSession temporary;
    temporary.ua = ua;
    temporary.route = route;
    temporary.local.tag = NewTag();
    KHeaders headers;
    for (const auto& [name, value] : extra) {
        ssc_header& h = headers.emplace_back();
        h.id = SSC_H_EXTENSION;
        h.name = name;
        h.text = value;
    }
    SendResponse(temporary, txId, request, status, headers);
}

// The confirm of a request the kit refused before it left.
void KSscSessions::RefuseLocally(KSession& s, uint8_t method, uint16_t status) {
    KHeaders headers = StatusOnly(s, status);
    Event(uint8_t(method + kCo), s, headers);
}

KHeaders KSscSessions::StatusOnly(const KSession& s, uint16_t status) {
    KHeaders headers = HeadersOf(s.request);
    headers.pop_front();  // the Request-URI
    ssc_header st;
    st.id = SSC_H_STATUS;
    st.number = status;
    headers.push_front(st);
    return headers;
}

KSipRoute KSscSessions::DialogRoute(const KSession& s) {
    KSipRoute route = s.route;
    if (route.transport == 'U') {
        KSipAddr target;
        if (ParseHostAddress(s.remoteTarget.host, s.remoteTarget.port ? s.remoteTarget.port : 5060, target))
            route.addr = target;
    }
    return route;
}

KSipUri KSscSessions::LocalUri(const KLocalAccess& local, bool have, const std::string& user) {
    KSipUri uri;
    uri.user = user;
    uri.host = have ? (local.addr.family == 6 ? "[" + local.addr.Text() + "]" : local.addr.Text()) : "invalid";
    uri.port = have ? local.addr.port : 0;
    return uri;
}

KSipAddress KSscSessions::LocalContact(const KLocalAccess& local, char transport) {
    KSipAddress contact;
    contact.uri = LocalUri(local, true, "");
    static const std::pair<char, const char*> params[] = {
        {'T', "transport=tcp"}, {'L', "transport=tls"}, {'W', "transport=ws"}, {'V', "transport=wss"}};
    for (const auto& [letter, param] : params)
        if (transport == letter)
            contact.uri.params = param;
    return contact;
}

KSession* KSscSessions::ByCallId(const std::string& callId) {
    auto found = byCallId.find(callId);
    return found == byCallId.end() ? nullptr : &sessions.at(found->second);
}

// The call whose dialog a request names (its Call-ID and both tags); the
// other usages take their requests by the Call-ID alone.
KSession* KSscSessions::FindDialog(const KSipText& sip) {
    KSession* s = ByCallId(sip.callId);
    if (s && s->remote.tag == sip.from.tag && s->local.tag == sip.to.tag && s->IsCall())
        return s;
    return nullptr;
}

void KSscSessions::Track(KSession& s, uint16_t tx) {
    s.txs.push_back(tx);
    byTx[tx] = {s.ua, s.connid};
}

// A client transaction that is done: nothing more of it reaches the session.
void KSscSessions::Forget(KSession& s, uint16_t tx) {
    byTx.erase(tx);
    std::erase(s.txs, tx);
}

uint16_t KSscSessions::NewTx() {
    for (int tries = 0; tries < 0x7FFF && byTx.count(nextTx = uint16_t(nextTx % 0x7FFF + 1)); ++tries) {
    }
    return nextTx;
}

void KSscSessions::Event(uint8_t code, const KSession& s, const KHeaders& headers) {
    message* msg = NewMessage(kEntitySsc, kEntityApplication, code, s.ua, s.connid);
    if (!msg)
        return;
    msg->profile = s.profile;
    SetPayload(msg, EncodeHeaders(headers));
    o_send_message(msg);
}

// What an exchange completed: one media update request per line.
void KSscSessions::MediaBody(KSession& s, const std::string& sdp, bool local) {
    for (const KHeaders& event : s.media.Body(sdp, local))
        Event(SSC_MEDIA_UPDATE_RQ, s, event);
}

// SSC_ERROR_IN of the kit's own: origin, error, header id, the method
// concerned, fatal flag, event byte.
void KSscSessions::ErrorReport(const KSession& s, uint16_t error, uint8_t method) {
    message* report = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
    if (!report)
        return;
    const uint8_t bytes[7] = {kEntitySsc, uint8_t(error), uint8_t(error >> 8), 0, method, 0, 'e'};
    SetPayload(report, bytes, sizeof bytes);
    o_send_message(report);
}

void KSscSessions::End(KSession& s) {
    AnswerLeftOver(s);
    CancelLeftOver(s);
    // Let go of the connection before the application hears of the end.
    ReleaseConnection(s);
    for (const KHeaders& event : s.media.End())
        Event(SSC_MEDIA_UPDATE_RQ, s, event);
    Event(SSC_CALL_CLOSED_IN, s, HeadersOf(s.last));
    Erase(s);
}

// The far end's requests in the dialog that still wait for the
// application's answer when the session ends (its own hang-up, a time-out)
// are answered here: each server transaction gets its final response, or it
// would wait for ever. A BYE has what it asked for (200); any other
// request, and a received INVITE or single request still without its
// final answer (the far end's BYE in the early dialog), is terminated with
// the session (RFC 3261 15.1.2: 487).
void KSscSessions::AnswerLeftOver(KSession& s) {
    KCall& c = s.call;
    if (c.remoteClose && c.remoteClose->method == kBye)
        SendResponse(s, c.remoteClose->tx, c.remoteClose->request, 200, {});
    if ((s.kind == kInviteIn || s.kind == kRequestIn) && !c.requestEnded) {
        c.requestEnded = true;
        SendResponse(s, s.tx, s.request, 487, {});
    }
    for (std::unique_ptr<KReceived>* left : {&c.reinviteIn, &c.requestIn})
        if (*left)
            SendResponse(s, (*left)->tx, (*left)->request, 487, {});
    c.remoteClose.reset();
    c.reinviteIn.reset();
    c.requestIn.reset();
}

// RFC 3261 9.1: the own INVITE or re-INVITE that has no final response
// when the session ends is cancelled. An INVITE client transaction that had
// a provisional response has no timer of its own: without the CANCEL (after
// which the SIP entity gives the INVITE 64*T1 more) it would wait for ever
// on a far end that never answers.
void KSscSessions::CancelLeftOver(KSession& s) {
    std::vector<uint16_t> open;
    if (s.kind == kInviteOut && !s.call.requestEnded && s.call.cancel != KCancel::kSent)
        open.push_back(s.tx);
    if (s.call.offerOut && s.call.offerOut->method == kInvite)
        open.push_back(s.call.offerOut->tx);
    s.call.offerOut.reset();
    for (uint16_t tx : open)
        if (message* msg = NewMessage(kEntitySsc, kEntitySip, kCancel, s.ua, tx))
            o_send_message(msg);
}

void KSscSessions::ReleaseConnection(KSession& s) {
    if (s.holdsConnection)
        HoldConnection(s.route, false);
    s.holdsConnection = false;
}

void KSscSessions::Erase(KSession& s) {
    ReleaseConnection(s);
    StopUnacked(s);
    StopReliable(s);
    StopTimer(s.call.timer.timer);
    StopTimer(s.registerRefresh);
    const KKey key{s.ua, s.connid};
    for (uint16_t tx : s.txs)
        byTx.erase(tx);
    byCallId.erase(s.request.callId);
    heldIds[key.first].Set(key.second, false);
    sessions.erase(key);
}

uint32_t KSscSessions::Arm(const KSession& s, KTimerKind kind, uint32_t ms) {
    return StartTimer(kEntitySsc, ms, s.connid, uint32_t(kind) << 16 | s.ua);
}

void KSscSessions::ToSip(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route, const KSipText& sip) {
    ToSipText(code, ua, ces, route, sip.Print());
}

void KSscSessions::ToSipText(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route,
                             const std::string& text) {
    message* msg = NewMessage(kEntitySsc, kEntitySip, code, ua, ces);
    if (!msg)
        return;
    SetPayload(msg, EncodeRouted(route, text));
    o_send_message(msg);
}

}  // namespace ssc

std::unique_ptr<KSipEntity> CreateSessionControl() { return std::make_unique<ssc::KSscSessions>(); }

}  // namespace sipkit
