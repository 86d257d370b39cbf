// Session control: requests inside a call's dialog. The own re-INVITE,
// PRACK, UPDATE, INFO, MESSAGE and REFER, the far end's and their answers;
// one offer at a time (RFC 3261 14, RFC 3311 5.2).
#include <cstdio>
#include <cstring>

#include "sipkit/KSscContent.h"
#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {

// A request of the application inside the dialog: a new CSeq, the
// session's Contact, the handle's content; the transaction it runs in.
uint16_t KSscSessions::SendInDialog(KSession& s, uint8_t method, const KHeaders& headers, KSipText* sent) {
    KSipText r = InDialog(s, MethodName(method));
    r.cseq = ++s.localCseq;
    KLocalAccess local;
    if (const ssc_header* contact = Given(headers, s.params, SSC_H_CONTACT))
        r.contact = {AddressOf(*contact)};
    else if (FindLocalAccess(s.ua, s.route.transport, local))
        r.contact = {LocalContact(local, s.route.transport)};
    AddContent(r, headers);
    AddProfileDefaults(r, s.profile);
    if (method == kPrack)
        r.headers.emplace_back("RAck", std::to_string(s.call.remoteRseq) + " " +
                                           std::to_string(s.request.cseq) + " INVITE");
    const uint16_t id = NewTx();
    Track(s, id);
    ToSip(method, s.ua, id, DialogRoute(s), r);
    if (sent)
        *sent = std::move(r);
    return id;
}

// RFC 3261 14.1: one offer at a time in a dialog; an offer that would
// cross the far end's unanswered one is refused with 491 at once.
bool KSscSessions::OfferPending(const KSession& s) {
    const KCall& c = s.call;
    return c.offerOut || c.reinviteIn || (c.requestIn && c.requestIn->method == kUpdate);
}

void KSscSessions::SendReinvite(KSession& s, const KHeaders& headers) {
    if (s.state != kEstablished || OfferPending(s)) {
        ConnectionLog(s).With("state=%d", int(s.state)).Notice("SSC: re-INVITE refused");
        return RefuseLocally(s, kInvite, 491);
    }
    KSipText sent;
    s.call.offerOut = KOwnOffer{kInvite, SendInDialog(s, kInvite, headers, &sent)};
    MediaBody(s, SdpOf(sent), true);
}

void KSscSessions::SendPrack(KSession& s, const KHeaders& headers) {
    if (s.kind != kInviteOut || s.call.remoteRseq == 0) {
        ConnectionLog(s).Notice("SSC: PRACK without a reliable provisional response");
        return;
    }
    KSipText sent;
    SendInDialog(s, kPrack, headers, &sent);
    MediaBody(s, SdpOf(sent), true);
}

void KSscSessions::SendUpdate(KSession& s, const KHeaders& headers) {
    if (OfferPending(s)) {
        ConnectionLog(s).Notice("SSC: UPDATE refused while an offer is pending");
        return RefuseLocally(s, kUpdate, 491);
    }
    KSipText sent;
    s.call.offerOut = KOwnOffer{kUpdate, SendInDialog(s, kUpdate, headers, &sent)};
    MediaBody(s, SdpOf(sent), true);
}

// RFC 6086 4.2, RFC 3428 3: INFO and MESSAGE inside the established (or
// early) dialog of a call; outside one they are refused at once.
void KSscSessions::SendInfoOrMessage(KSession& s, uint8_t method, const KHeaders& headers) {
    if (!s.IsCall() || s.state == kClosing || s.remote.tag.empty()) {
        ConnectionLog(s).Notice("SSC: %s outside a dialog refused", MethodName(method));
        return RefuseLocally(s, method, 481);
    }
    SendInDialog(s, method, headers);
}

// The answer to a re-INVITE; its 2xx is repeated until the ACK as the
// first one was.
void KSscSessions::AnswerReinvite(KSession& s, const KHeaders& headers) {
    const ssc_header* status = First(headers, SSC_H_STATUS);
    const int code = status && status->number ? int(status->number) : 200;
    const bool success = code >= 200 && code < 300;
    const KReceived& reinvite = *s.call.reinviteIn;
    if (success)
        StartUnacked(s, reinvite.tx);
    std::string sdp;
    const std::string answer = SendResponse(s, reinvite.tx, reinvite.request, code, headers, &sdp);
    if (code > 100 && code < 300)
        MediaBody(s, sdp, true);
    if (code < 200)
        return;
    if (success) {
        RefreshSession(s, reinvite.request, false);
        s.call.unacked->text = answer;
    }
    s.call.reinviteIn.reset();
}

// The answer to the far end's PRACK, UPDATE, INFO, MESSAGE or REFER.
void KSscSessions::AnswerInDialog(KSession& s, uint8_t method, const KHeaders& headers) {
    if (!s.call.requestIn || s.call.requestIn->method != method) {
        ConnectionLog(s).With("method=%d", method).Notice("SSC: answer without its request");
        return;
    }
    const KReceived& request = *s.call.requestIn;
    const ssc_header* status = First(headers, SSC_H_STATUS);
    const int code = status && status->number ? int(status->number) : 200;
    std::string sdp;
    SendResponse(s, request.tx, request.request, code, headers, &sdp);
    if (code >= 200 && code < 300)
        MediaBody(s, sdp, true);
    if (code < 200)
        return;
    if (method == kUpdate && code < 300)
        RefreshSession(s, request.request, false);
    if (method == kRefer && code < 300)
        ReferAnswered(s, request.request, headers);
    s.call.requestIn.reset();
}

// A re-INVITE of the far end (RFC 3261 14.2), reported to the application,
// which answers it.
void KSscSessions::ReinviteIn(KSession* dialog, uint16_t ua, uint16_t txId, const KSipRoute& route,
                              const KSipText& sip) {
    if (!dialog || dialog->state != kEstablished)
        return Refuse(ua, txId, route, sip, 481);
    if (dialog->call.reinviteIn)
        return Refuse(ua, txId, route, sip, 500);  // RFC 3261 14.2: one at a time
    if (dialog->call.offerOut)
        return Refuse(ua, txId, route, sip, 491);  // RFC 3261 14.2: offers crossed
    dialog->call.reinviteIn = std::make_unique<KReceived>(KReceived{kInvite, txId, sip});
    dialog->last = sip;
    Event(kInvite + kIn, *dialog, HeadersOf(sip));
    MediaBody(*dialog, SdpOf(sip), false);
}

void KSscSessions::InDialogRequest(KSession* dialog, uint8_t code, uint16_t ua, uint16_t txId,
                                   const KSipRoute& route, const KSipText& sip) {
    if (!dialog || dialog->state == kClosing)
        return Refuse(ua, txId, route, sip, 481);
    KCall& call = dialog->call;
    const bool offer = !SdpOf(sip).empty();
    if (code == kUpdate + kIn && offer) {
        // RFC 3311 5.2: an offer crossing the own unanswered one is
        // refused with 491, one crossing the far end's with 500.
        if (call.offerOut)
            return Refuse(ua, txId, route, sip, 491);
        if (call.reinviteIn || call.requestIn)
            return Refuse(ua, txId, route, sip, 500);
    }
    if (call.requestIn)
        return Refuse(ua, txId, route, sip, 500);
    if (code == kPrack + kIn && dialog->kind == kInviteIn) {
        // RFC 3262 4: the PRACK names the RSeq and CSeq it acknowledges.
        const std::string* rack = sip.Header("RAck");
        unsigned long rseq = 0, cseq = 0;
        char method[16] = {};
        if (!rack || call.localRseq == 0 ||
            sscanf(rack->c_str(), "%lu %lu %15s", &rseq, &cseq, method) != 3 ||
            rseq != call.localRseq || cseq != dialog->request.cseq || strcmp(method, "INVITE") != 0)
            return Refuse(ua, txId, route, sip, 481);
        StopReliable(*dialog);
    }
    call.requestIn = std::make_unique<KReceived>(KReceived{uint8_t(code - kIn), txId, sip});
    dialog->last = sip;
    Event(code, *dialog, HeadersOf(sip));
    MediaBody(*dialog, SdpOf(sip), false);
}

void KSscSessions::ReinviteResult(KSession& s, const KSipText& sip) {
    if (sip.status < 200)
        return;
    s.call.offerOut.reset();
    if (sip.status < 300) {
        s.call.ackCseq = sip.cseq;
        if (!sip.contact.empty())
            s.remoteTarget = sip.contact.front().uri;
        RefreshSession(s, sip, true);
    }
    Event(kInvite + kCo, s, HeadersOf(sip));
    if (sip.status < 300)
        MediaBody(s, SdpOf(sip), false);
}

// The final response to a PRACK, UPDATE or another request inside the
// dialog: reported; the session goes on.
void KSscSessions::InDialogResult(KSession& s, uint8_t code, uint16_t txId, const KSipText& sip) {
    if (sip.status < 200)
        return;
    Forget(s, txId);
    if (s.call.offerOut && s.call.offerOut->method == kUpdate && txId == s.call.offerOut->tx) {
        s.call.offerOut.reset();
        if (sip.status < 300)
            RefreshSession(s, sip, true);
    }
    if (code == kRefer + kCo && sip.status < 300)
        ReferAccepted(s, sip);
    Event(code, s, HeadersOf(sip));
    if (sip.status < 300)
        MediaBody(s, SdpOf(sip), false);
}

}  // namespace sipkit::ssc
