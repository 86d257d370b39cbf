// Session control: the INVITE usage. The call's own INVITE and its
// answers, the received INVITE and the application's answers (RFC 3261
// 13), the 2xx repeated until its ACK, reliable provisional responses
// (RFC 3262), the session timer (RFC 4028), Replaces (RFC 3891) and the
// close of a call.
#include <strings.h>

#include <cstring>

#include <algorithm>
#include <string>

#include "sipkit/KSipRandom.h"
#include "sipkit/KSscContent.h"
#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {
namespace {

// RFC 3891 6.1: Replaces = callid *(";" param), with to-tag, from-tag
// and early-only among the params.
struct KReplaces {
    std::string callId, toTag, fromTag;
    bool earlyOnly = false;
};

KReplaces ParseReplaces(const std::string& value) {
    KReplaces r;
    size_t at = value.find(';');
    r.callId = Trimmed(value.substr(0, at));
    while (at != std::string::npos) {
        const size_t next = value.find(';', at + 1);
        const std::string param = Trimmed(value.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1));
        const size_t eq = param.find('=');
        const std::string name = Trimmed(param.substr(0, eq));
        const std::string v = eq == std::string::npos ? "" : Trimmed(param.substr(eq + 1));
        if (strcasecmp(name.c_str(), "to-tag") == 0)
            r.toTag = v;
        else if (strcasecmp(name.c_str(), "from-tag") == 0)
            r.fromTag = v;
        else if (strcasecmp(name.c_str(), "early-only") == 0)
            r.earlyOnly = true;
        at = next;
    }
    return r;
}

bool RequiresReliable(const KHeaders& headers) {
    return std::any_of(headers.begin(), headers.end(), [](const ssc_header& h) {
        return h.id == SSC_H_REQUIRE && strcasecmp(h.name.c_str(), "100rel") == 0;
    });
}

}  // namespace

void KSscSessions::SendAck(KSession& s, const KHeaders& headers) {
    if (s.state != kEstablished || (s.kind != kInviteOut && s.call.ackCseq == 0)) {
        ConnectionLog(s).Notice("SSC: ACK outside an answered own INVITE");
        return;
    }
    KSipText ack = InDialog(s, "ACK");
    ack.cseq = s.call.ackCseq ? s.call.ackCseq : s.request.cseq;
    AddContent(ack, headers);
    s.call.ack = ack.Print();
    ToSip(kAck, s.ua, NewTx(), DialogRoute(s), ack);
    MediaBody(s, SdpOf(ack), true);
}

namespace {
// The headers with another status in place of the one given (its phrase
// went with it).
KHeaders WithStatus(const KHeaders& headers, uint16_t code) {
    KHeaders out = headers;
    for (ssc_header& h : out)
        if (h.id == SSC_H_STATUS) {
            h.number = code;
            h.text.clear();
        }
    return out;
}
}  // namespace

void KSscSessions::Close(KSession& s, const KHeaders& headers) {
    const ssc_header* status = First(headers, SSC_H_STATUS);
    // Only a refusal closes a received request (RFC 3261 8.2.6, 13.3.1.3):
    // a provisional status would leave its transaction open for ever, a 2xx
    // would accept what is being closed.
    const uint32_t asked = status ? status->number : 0;
    const uint16_t closeStatus = uint16_t(asked >= 300 && asked <= 699 ? asked : 480);
    if (s.kind == kSubscriptionOut)
        return End(s);  // a subscription has no BYE: its end is a SUBSCRIBE with Expires 0
    // The close crossed the far end's BYE or CANCEL: it answers that as the
    // close answer would (200, or 487 to the INVITE), or nothing would end
    // the session.
    if (s.call.remoteClose)
        return AnswerClose(s, {});
    if (s.state == kEstablished)
        return SendBye(s, headers);
    switch (s.kind) {
    case kInviteOut:
        if (s.call.cancel == KCancel::kNotAsked)
            s.call.cancel = KCancel::kWaiting;
        if (s.state == kEarly && s.call.cancel != KCancel::kSent)
            SendCancel(s);
        return;
    case kInviteIn:
        if (s.state == kClosing)
            return;
        [[fallthrough]];
    case kRequestIn:
        // A received request still open gets its final answer, or its
        // server transaction would wait for ever.
        s.call.requestEnded = true;
        SendResponse(s, s.tx, s.request, closeStatus,
                     closeStatus == asked ? headers : WithStatus(headers, closeStatus));
        Event(SSC_CLOSE_SESSION_CO, s, StatusOnly(s, closeStatus));
        return End(s);
    default:
        return End(s);
    }
}

void KSscSessions::AnswerInvite(KSession& s, const KHeaders& headers) {
    if (s.call.reinviteIn)
        return AnswerReinvite(s, headers);
    if (s.kind != kInviteIn || s.state == kEstablished || s.state == kClosing) {
        ConnectionLog(s).Notice("SSC: INVITE answer out of place");
        return;
    }
    const ssc_header* status = First(headers, SSC_H_STATUS);
    const int code = status && status->number ? int(status->number) : 200;
    const bool success = code >= 200 && code < 300;
    if (success)
        StartUnacked(s, s.tx);  // armed before the answer leaves, so that they count from then
    KHeaders sent = headers;
    const bool reliable = code > 100 && code < 200 && RequiresReliable(headers);
    if (reliable) {
        // RFC 3262 3: RSeq counts up from a random start.
        if (s.call.localRseq == 0)
            s.call.localRseq = uint32_t(std::stoul(RandomHex(7), nullptr, 16)) + 1;
        else
            ++s.call.localRseq;
        ssc_header rseq;
        rseq.id = SSC_H_EXTENSION;
        rseq.name = "RSeq";
        rseq.text = std::to_string(s.call.localRseq);
        sent.push_back(rseq);
    }
    if (code >= 200 || reliable)
        StopReliable(s);
    if (reliable && s.route.transport == 'U') {
        // Armed before the response leaves, so that it counts from then;
        // its expiry comes after this answer is done.
        KReliable& repeat = s.call.reliable.emplace();
        repeat.interval = TimerValues().t1;
        repeat.timer = Arm(s, kRepeatReliable, repeat.interval);
    }
    std::string sdp;
    s.call.requestEnded = code >= 200;
    const std::string answer = SendResponse(s, s.tx, s.request, code, sent, &sdp);
    if (reliable && s.call.reliable)
        s.call.reliable->text = answer;
    if (code > 100 && code < 300)
        MediaBody(s, sdp, true);
    if (success) {
        s.state = kEstablished;
        RefreshSession(s, s.request, false);
        s.call.unacked->text = answer;
    } else if (code >= 300)
        End(s);
    else
        s.state = kEarly;
}

void KSscSessions::AnswerClose(KSession& s, const KHeaders& headers) {
    if (!s.call.remoteClose) {
        ConnectionLog(s).Notice("SSC: close answer without a remote close");
        return;
    }
    const KReceived close = *s.call.remoteClose;
    s.call.remoteClose.reset();
    if (close.method == kBye) {
        SendResponse(s, close.tx, close.request, 200, headers);
    } else {
        s.call.requestEnded = true;
        SendResponse(s, close.tx, close.request, 487, {});
    }
    End(s);
}

void KSscSessions::InviteResult(KSession& s, const KSipText& sip) {
    if (sip.status < 200) {
        if (s.state == kCalling)
            s.state = kEarly;
        if (sip.status > 100 && !sip.to.tag.empty()) {
            // The early dialog (RFC 3261 12.1.2), in which a PRACK goes.
            s.remote.tag = sip.to.tag;
            if (!sip.contact.empty())
                s.remoteTarget = sip.contact.front().uri;
        }
        if (const std::string* rseq = sip.Header("RSeq"))
            s.call.remoteRseq = uint32_t(strtoul(rseq->c_str(), nullptr, 10));
        Event(kInvite + kCo, s, HeadersOf(sip));
        MediaBody(s, SdpOf(sip), false);
        if (s.call.cancel == KCancel::kWaiting)
            SendCancel(s);
        return;
    }
    const bool closeAsked = s.call.cancel != KCancel::kNotAsked;
    s.call.requestEnded = true;
    if (sip.status < 300) {
        s.remote.tag = sip.to.tag;
        if (!sip.contact.empty())
            s.remoteTarget = sip.contact.front().uri;
        s.state = kEstablished;
        RefreshSession(s, sip, true);
        Event(kInvite + kCo, s, HeadersOf(sip));
        MediaBody(s, SdpOf(sip), false);
        if (closeAsked) {
            // The answer crossed our CANCEL: acknowledge, then hang up.
            SendAck(s, {});
            SendBye(s);
        }
        return;
    }
    Event(kInvite + kCo, s, HeadersOf(sip));
    if (closeAsked)
        Event(SSC_CLOSE_SESSION_CO, s, HeadersOf(sip));
    End(s);
}

void KSscSessions::AckIn(KSession* dialog, const KSipText& sip) {
    if (!dialog || !dialog->call.unacked || dialog->state != kEstablished)
        return;
    StopUnacked(*dialog);
    Event(kAck + kIn, *dialog, HeadersOf(sip));
    MediaBody(*dialog, SdpOf(sip), false);
}

void KSscSessions::ByeIn(KSession* dialog, uint16_t ua, uint16_t txId, const KSipRoute& route,
                         const KSipText& sip) {
    if (!dialog)
        return Refuse(ua, txId, route, sip, 481);
    // RFC 3261 13.2.2.4: every 2xx gets its ACK, also when the far end's BYE
    // comes before the application's (which then finds the call closing).
    if (dialog->kind == kInviteOut && dialog->state == kEstablished && dialog->call.ack.empty())
        SendAck(*dialog, {});
    // Another BYE of a dialog that closes already (a new transaction, not
    // a retransmission) has what it asks for; the first one keeps waiting
    // for the application's answer.
    if (dialog->call.remoteClose && dialog->call.remoteClose->method == kBye) {
        SendResponse(*dialog, txId, sip, 200, {});
        return;
    }
    dialog->call.remoteClose = std::make_unique<KReceived>(KReceived{kBye, txId, sip});
    dialog->state = kClosing;
    dialog->last = sip;
    Event(SSC_CLOSE_SESSION_IN, *dialog, HeadersOf(sip));
}

// The far end's CANCEL of its INVITE that is not answered yet: the 487
// goes to the INVITE once the application answers the close.
void KSscSessions::CancelIn(uint16_t txId, const KSipText& sip) {
    KSession* s = ByCallId(sip.callId);
    if (!s || s->kind != kInviteIn || s->tx != txId || s->state == kEstablished)
        return;
    // A session that closes already (the far end's BYE in the early
    // dialog) keeps that close: its INVITE gets the 487 when it ends.
    if (s->call.remoteClose)
        return;
    s->call.remoteClose = std::make_unique<KReceived>(KReceived{kCancel, s->tx, s->request});
    s->state = kClosing;
    s->last = sip;
    Event(SSC_CLOSE_SESSION_IN, *s, HeadersOf(sip));
}

// RFC 3891 3: the dialog a Replaces names by its Call-ID and both tags
// (a confirmed one, or an early one the far end started unless
// "early-only" asks for an early one only); null when none does. The
// tags are taken in either order, as senders differ in whose view
// to-tag and from-tag follow.
const KSession* KSscSessions::ReplacedDialog(const std::string& value) const {
    const KReplaces r = ParseReplaces(value);
    if (r.callId.empty() || r.toTag.empty() || r.fromTag.empty())
        return nullptr;
    auto at = byCallId.find(r.callId);
    if (at == byCallId.end())
        return nullptr;
    const KSession& s = sessions.at(at->second);
    if (!s.IsCall())
        return nullptr;
    const bool tags = (s.local.tag == r.toTag && s.remote.tag == r.fromTag) ||
                      (s.local.tag == r.fromTag && s.remote.tag == r.toTag);
    if (!tags || s.state == kClosing)
        return nullptr;
    if (s.state == kEstablished)
        return r.earlyOnly ? nullptr : &s;
    // RFC 3891 3: an early dialog only when it is one the kit's side
    // started (an unanswered INVITE of the far end cannot be replaced).
    return s.kind == kInviteOut ? &s : nullptr;
}

// RFC 4028 7.2, 8: the interval and refresher that a 2xx (or the
// request it answered) agreed; the refresher asks for a refresh at half
// the interval, the other side ends the session at its expiry. `uac`:
// this side sent the request.
void KSscSessions::RefreshSession(KSession& s, const KSipText& agreed, bool uac) {
    KSessionTimer& t = s.call.timer;
    const std::string* value = agreed.Header("Session-Expires");
    if (!value)
        value = agreed.Header("x");
    if (value) {
        t.interval = uint32_t(strtoul(value->c_str(), nullptr, 10));
        const bool byUas = strcasestr(value->c_str(), "refresher=uas") != nullptr;
        t.refresher = uac != byUas;
    }
    StopTimer(t.timer);
    t.timer = 0;
    if (t.interval == 0)
        return;
    const uint32_t ms = t.interval * 1000;
    t.timer = t.refresher ? Arm(s, kSessionRefresh, ms / 2)
                          : Arm(s, kSessionExpiry, ms - std::min<uint32_t>(32000, ms / 3));
}

void KSscSessions::SessionTimerExpired(KSession& s, bool refresh) {
    s.call.timer.timer = 0;
    if (refresh)
        return Event(SSC_SESSION_REFRESH_RQ, s, {});
    // RFC 4028 10: the far end did not refresh in time.
    SessionLog(s).Notice("SSC: session expired");
    if (s.state == kEstablished)
        SendBye(s);
}

// RFC 3261 13.3.1.4: the 2xx again, T1 doubling up to T2.
void KSscSessions::RepeatAnswer(KSession& s) {
    KUnacked& u = *s.call.unacked;
    u.interval = std::min(2 * u.interval, TimerValues().t2);
    u.repeatTimer = Arm(s, kRepeatAnswer, u.interval);
    ToSipText(kInvite + kRs, s.ua, u.tx, s.route, u.text);
}

// RFC 3262 3: repeated at T1, doubling, for 64*T1.
void KSscSessions::RepeatReliable(KSession& s) {
    KReliable& r = *s.call.reliable;
    const uint32_t limit = 64 * TimerValues().t1;
    r.elapsed += r.interval;
    if (r.elapsed >= limit)
        return NoPrack(s);
    r.interval = std::min(2 * r.interval, limit - r.elapsed);
    r.timer = Arm(s, kRepeatReliable, r.interval);
    ToSipText(kInvite + kRs, s.ua, s.tx, s.route, r.text);
}

// RFC 3261 13.3.1.4: no ACK within its wait (64*T1 by default), or a 2xx
// that cannot reach the far end (17.2.4: its transport failed): the
// session is ended with a BYE.
void KSscSessions::NoAck(KSession& s, uint16_t error) {
    StopUnacked(s);
    ErrorReport(s, error, kAck);
    // The session ends with the BYE: a peer that never acknowledged
    // may never answer it either, and the BYE's own transaction
    // runs on without the session.
    SendBye(s);
    End(s);
}

// RFC 3262 3: the reliable provisional response was never acknowledged:
// the INVITE is refused with 500 and the session ends.
void KSscSessions::NoPrack(KSession& s) {
    StopReliable(s);
    Log(klNotice, "SSC: no PRACK for the reliable provisional response (ua=%d, connid=%d)", s.ua, s.connid);
    s.call.requestEnded = true;
    SendResponse(s, s.tx, s.request, 500, {});
    ErrorReport(s, SIP_ERR_NO_PRACK, kPrack);
    End(s);
}

void KSscSessions::SendCancel(KSession& s) {
    s.call.cancel = KCancel::kSent;
    message* msg = NewMessage(kEntitySsc, kEntitySip, kCancel, s.ua, s.tx);
    if (msg)
        o_send_message(msg);
}

void KSscSessions::SendBye(KSession& s, const KHeaders& headers) {
    StopUnacked(s);
    KSipText bye = InDialog(s, "BYE");
    AddContent(bye, headers);
    AddProfileDefaults(bye, s.profile);
    bye.cseq = ++s.localCseq;
    s.state = kClosing;
    const uint16_t id = NewTx();
    Track(s, id);
    ToSip(kBye, s.ua, id, DialogRoute(s), bye);
}

// The 2xx of transaction `tx` waits for its ACK from now: it is repeated
// and the wait for the ACK bounded.
void KSscSessions::StartUnacked(KSession& s, uint16_t tx) {
    StopUnacked(s);
    KUnacked& u = s.call.unacked.emplace();
    u.tx = tx;
    // Whatever the transport: the 2xx is end to end, and a hop on the way
    // may drop it (RFC 3261 13.3.1.4); the wait for its ACK is bounded all the same.
    u.interval = TimerValues().t1;
    u.repeatTimer = Arm(s, kRepeatAnswer, u.interval);
    u.ackTimer = Arm(s, kAckWait, InviteTimers(s.ua).ackAfter2xx);
}

void KSscSessions::StopUnacked(KSession& s) {
    if (!s.call.unacked)
        return;
    StopTimer(s.call.unacked->repeatTimer);
    StopTimer(s.call.unacked->ackTimer);
    s.call.unacked.reset();
}

void KSscSessions::StopReliable(KSession& s) {
    if (!s.call.reliable)
        return;
    StopTimer(s.call.reliable->timer);
    s.call.reliable.reset();
}

}  // namespace sipkit::ssc
