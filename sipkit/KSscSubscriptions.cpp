// Session control: subscriptions. The application's SUBSCRIBE and the
// NOTIFYs of its dialog (RFC 3265), and the implicit subscription of a
// REFER inside a call (RFC 3515, RFC 4488) either way.
#include <strings.h>

#include "sipkit/KSscContent.h"
#include "sipkit/KSscSessions.h"

namespace sipkit::ssc {
namespace {

// RFC 4488 4: "Refer-Sub: false" asks for (or grants) a REFER without
// its implicit subscription.
bool NoReferSub(const KSipText& sip) {
    const std::string* value = sip.Header("Refer-Sub");
    return value && strncasecmp(value->c_str(), "false", 5) == 0;
}

bool NoReferSub(const KHeaders& headers) {
    for (const ssc_header& h : headers)
        if (h.id == SSC_H_EXTENSION && strcasecmp(h.name.c_str(), "Refer-Sub") == 0)
            return strncasecmp(h.text.c_str(), "false", 5) == 0;
    return false;
}

bool Terminated(const std::string* state) {
    return state && strncasecmp(state->c_str(), "terminated", 10) == 0;
}

}  // namespace

// RFC 3265 3.1.4.1: a 2xx to the SUBSCRIBE makes the dialog (a NOTIFY
// may have made it already); NOTIFYs and the application's in-dialog
// SUBSCRIBEs follow in it.
bool KSscSessions::KeepSubscription(KSession& s, const KSipText& answer) {
    if (answer.status >= 300)
        return false;
    Dialog(s, answer.to.tag, answer.contact);
    Forget(s, s.tx);
    s.tx = 0;
    return true;
}

void KSscSessions::Dialog(KSession& s, const std::string& remoteTag, const std::vector<KSipAddress>& contact) {
    if (s.state == kEstablished)
        return;
    s.state = kEstablished;
    s.remote.tag = remoteTag;
    if (!contact.empty())
        s.remoteTarget = contact.front().uri;
}

// RFC 3265 3.2.4: a NOTIFY that matches the subscription (its Call-ID
// and the SUBSCRIBE's From tag) is accepted with 200 and reported;
// "terminated" ends the session. Others get 481.
void KSscSessions::NotifyIn(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip) {
    KSession* s = ByCallId(sip.callId);
    if (!s || s->kind != kSubscriptionOut || s->local.tag != sip.to.tag ||
        (s->state == kEstablished && s->remote.tag != sip.from.tag))
        return Refuse(ua, txId, route, sip, 481);
    Dialog(*s, sip.from.tag, sip.contact);
    s->last = sip;
    SendResponse(*s, txId, sip, 200, {});
    Event(kNotify + kIn, *s, HeadersOf(sip));
    if (Terminated(sip.Header("Subscription-State")))
        End(*s);
}

// RFC 3515 2.4.4: the NOTIFYs of the own accepted REFER, answered with
// 200 and reported; "terminated" ends the subscription, and a NOTIFY
// when none lasts gets 481.
void KSscSessions::ReferNotifyIn(KSession& s, uint16_t ua, uint16_t txId, const KSipRoute& route,
                                 const KSipText& sip) {
    if (!s.call.referSubscriber || s.state == kClosing)
        return Refuse(ua, txId, route, sip, 481);
    s.last = sip;
    SendResponse(s, txId, sip, 200, {});
    if (Terminated(sip.Header("Subscription-State")))
        s.call.referSubscriber = false;
    Event(kNotify + kIn, s, HeadersOf(sip));
}

// RFC 3515 2.4.4: the NOTIFYs of the peer's accepted REFER go in the
// call's dialog while its implicit subscription lasts; "terminated"
// ends it. Without one the NOTIFY is refused before it leaves.
void KSscSessions::SendReferNotify(KSession& s, const KHeaders& headers) {
    if (!s.call.referNotifier || s.state == kClosing) {
        ConnectionLog(s).Notice("SSC: NOTIFY without a subscription refused");
        return RefuseLocally(s, kNotify, 481);
    }
    const ssc_header* state = First(headers, SSC_H_SUBSCRIPTION_STATE);
    if (state && Terminated(&state->name))
        s.call.referNotifier = false;
    SendInDialog(s, kNotify, headers);
}

// The application accepted the peer's REFER: this side notifies unless
// both the REFER and the answer decline the subscription.
void KSscSessions::ReferAnswered(KSession& s, const KSipText& refer, const KHeaders& answer) {
    s.call.referNotifier = !(NoReferSub(refer) && NoReferSub(answer));
}

// The peer accepted the own REFER: its NOTIFYs follow unless it declined
// the subscription.
void KSscSessions::ReferAccepted(KSession& s, const KSipText& answer) {
    s.call.referSubscriber = !NoReferSub(answer);
}

}  // namespace sipkit::ssc
