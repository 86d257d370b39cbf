// Session-control events of the sessions that carry no call: an OPTIONS
// received by the gateway is answered by the gateway itself, a received
// REGISTER waits for the application's answer, and the answers to the
// gateway's own REGISTER, SUBSCRIBE and OPTIONS become their results; the
// NOTIFYs of a message-summary subscription become notifications.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ROzozi/KLogger.h"
#include "gw/KGwChannel.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSscSteps.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMessage.h"
#include "sipkit/KSipMessageSummary.h"
#include "vx9results.h"
#include "voip/Records/KVoIPEventRecords.h"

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
        return ksSuccess;
    // The gateway answers OPTIONS itself: 503 while it could take no call.
    const uint16_t status = KGwChannel::HasFreeChannel(call->Interconnection) ? 200 : 503;
    Manager().Stack().SendOptionsResult(*call, status);
    if ((call = Again(e)))
        KGwUserApplication::CheckHeaderExtensions(*call, e.handle, "OPTIONS");
    return ksSuccess;
}

// --- SSC_REGISTER_IN (230) ---------------------------------------------------

namespace {

// The value of a ;name=value parameter; -1 when absent or not a number.
int32_t ParameterNumber(const std::string& params, const char* name) {
    const size_t length = strlen(name);
    for (size_t at = 0; at < params.size();) {
        size_t end = params.find(';', at);
        if (end == std::string::npos)
            end = params.size();
        if (end - at > length + 1 && strncasecmp(params.c_str() + at, name, length) == 0 &&
            params[at + length] == '=') {
            char* stop = nullptr;
            const unsigned long value = strtoul(params.c_str() + at + length + 1, &stop, 10);
            return stop == params.c_str() + end && value <= 0x7FFFFFFF ? int32_t(value) : -1;
        }
        at = end + 1;
    }
    return -1;
}

int32_t ExpiresHeader(const KSscEvent& e) {
    const ssc_header* h = Header(e, sipkit::SSC_H_EXPIRES);
    return h && h->number <= 0x7FFFFFFF ? int32_t(h->number) : -1;
}

uint16_t StatusOf(const KSscEvent& e) {
    const ssc_header* status = Header(e, sipkit::SSC_H_STATUS);
    return status ? uint16_t(status->number) : 0;
}

KGwCall* NewRegisterSession(KSscEvent& e) {
    const int ua = e.msg.nai, connid = e.msg.ces;
    const ssc_header* to = Header(e, sipkit::SSC_H_TO);
    const ssc_header* via = Header(e, sipkit::SSC_H_VIA);
    if (!to || !via) {
        GwLog().Notice("SSC_REGISTER_IN - Missing mandatory header (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    if (!UriAccepted(to->uri)) {
        GwLog().Notice("SSC_REGISTER_IN - Invalid URI (ua=%d, connid=%d)", ua, connid);
        return nullptr;
    }
    const uint8_t letter = TransportLetter(via->name);
    if (!letter) {
        GwLog().Notice("SSC_REGISTER_IN - Invalid transport type (ua=%d, connid=%d, transport=%d)",
                       ua, connid, via->name.empty() ? 0 : int(via->name[0]));
        return nullptr;
    }
    const uint16_t ownPort = e.userAgent.GetFirstProfile()
                                 ? e.userAgent.GetFirstProfile()->GetLocalPort(letter)
                                 : KGwManager::GetListenPort(letter);
    return Manager().IndRegister(e.userAgent, e.msg.ces, NameAddr(*to, ownPort),
                                 TransportSource(*via, letter), letter);
}

// A Contact without port is reached where the request came from.
void RegisterContact(KSscEvent& e, KGwCall& call) {
    const ssc_header* contact = Header(e, sipkit::SSC_H_CONTACT);
    if (!contact || !UriAccepted(contact->uri))
        return;
    call.RegisterContact = NameAddr(*contact, call.SourceAddress.Port);
    call.RegisterContactExpires = ParameterNumber(contact->params, "expires");
}

// "%d/%d", and " (%d/%d)" with the urgent counts when both are there;
// empty unless the new and old counts are both given.
rozozi::kstring CountText(const std::string& count) {
    unsigned fresh = 0, old = 0, urgentNew = 0, urgentOld = 0;
    if (std::sscanf(count.c_str(), "%u/%u", &fresh, &old) != 2)
        return {};
    rozozi::kstring text = rozozi::fstring("%u/%u", fresh, old);
    const size_t open = count.find('(');
    if (open != std::string::npos &&
        std::sscanf(count.c_str() + open, "(%u/%u)", &urgentNew, &urgentOld) == 2)
        text += rozozi::fstring(" (%u/%u)", urgentNew, urgentOld);
    return text;
}

void MessageSummaryNotify(KSscEvent& e, KGwCall& call) {
    KGwProfile* profile = call.Profile;
    const ssc_header* state = Header(e, sipkit::SSC_H_SUBSCRIPTION_STATE);
    if (state && strcasecmp(state->name.c_str(), "terminated") == 0 && profile &&
        profile->Subscribed) {
        Manager().IndSubscribeResult(call, 0, 0);
        return;
    }
    const ssc_header* body = Header(e, sipkit::SSC_H_MESSAGE_BODY);
    if (!body) {
        call.UaLog.Notice("SSC_NOTIFY_IN - No body");
        return;
    }
    sipkit::KMessageSummary summary;
    if (!sipkit::ParseMessageSummary(body->text, summary)) {
        call.UaLog.Notice("SSC_NOTIFY_IN - No mwi body");
        return;
    }
    KVoIPMessageSummaryNotificationEventMsg r;
    if (profile) {
        r.user = profile->User;
        r.notifier = profile->Domain.Host;
        r.notifier_port = profile->Domain.Port;
        r.profile = profile->Id;
    }
    r.messages_waiting = summary.messagesWaiting;
    const std::pair<const char*, rozozi::kstring*> classes[] = {
        {"voice-message", &r.voice_message},   {"fax-message", &r.fax_message},
        {"pager-message", &r.pager_message},   {"multimedia-message", &r.multimedia_message},
        {"text-message", &r.text_message},     {"none", &r.none_message},
    };
    for (const auto& [name, field] : classes)
        *field = CountText(summary.Count(name));
    r.message_account = summary.account;
    Manager().IndEvent(&call, KGwEvtId::MESSAGE_SUMMARY_NOTIFICATION, -1, r);
}

bool IsSubscription(uint32_t state) {
    return state >= CALL_STATE_SUBSCRIBE_FIRST && state <= CALL_STATE_SUBSCRIBE_LAST;
}

}  // namespace

int SscRegisterIn(KSscEvent& e) {
    GwLog().Trace("SSC_REGISTER_IN (ua=%d, connid=%d)", int(e.msg.nai), int(e.msg.ces));
    KGwCall* call = e.call;
    if (!call && !(call = NewRegisterSession(e)))
        return ksSuccess;
    RegisterContact(e, *call);
    KGwUserApplication::GetAuthorizationHeader(*call, e.handle);
    call->RegisterExpires = ExpiresHeader(e);
    Manager().Stack().SendRegisterResult(*call, 100);
    Manager().IndEvent(*call, KGwEvtId::REGISTER);
    if ((call = Again(e)))
        KGwUserApplication::CheckHeaderExtensions(*call, e.handle, "REGISTER");
    return ksSuccess;
}

// --- answers to the gateway's REGISTER, SUBSCRIBE and OPTIONS -----------------

namespace {

void CheckAnswerExtensions(KSscEvent& e, uint16_t code, const char* method) {
    if (code == 0)
        return;
    const rozozi::kstring key = rozozi::fstring("%d %s", int(code), method);
    KGwUserApplication::CheckHeaderExtensions(*e.call, e.handle, key.c_str());
}

}  // namespace

int SscRegisterCo(KSscEvent& e) {
    KGwCall& call = *e.call;
    const uint16_t code = StatusOf(e);
    int32_t expires = 0;
    if (code >= 200 && code <= 299) {
        // RFC 3261 10.2.4: the expiry granted to our binding first.
        const ssc_header* contact = Header(e, sipkit::SSC_H_CONTACT);
        for (int32_t granted : {contact ? ParameterNumber(contact->params, "expires") : -1,
                                ExpiresHeader(e), call.RegisterExpires}) {
            if (granted >= 0) {
                expires = granted;
                break;
            }
        }
    }
    call.UaLog.With("code=%d, expires=%d", int(code), int(expires)).Trace("SSC_REGISTER_CO");
    CheckAnswerExtensions(e, code, "REGISTER");
    if (KGwCall* again = Again(e))
        Manager().IndRegisterResult(*again, code, uint32_t(expires));
    return ksSuccess;
}

int SscSubscribeCo(KSscEvent& e) {
    KGwCall& call = *e.call;
    const uint16_t code = StatusOf(e);
    int32_t expires = 0;
    if (code >= 200 && code <= 299) {
        expires = ExpiresHeader(e);
        if (expires < 0)
            expires = call.RegisterExpires < 0 ? 0 : call.RegisterExpires;
    }
    call.UaLog.With("code=%d, expires=%d", int(code), int(expires)).Trace("SSC_SUBSCRIBE_CO");
    CheckAnswerExtensions(e, code, "SUBSCRIBE");
    if (KGwCall* again = Again(e))
        Manager().IndSubscribeResult(*again, code, uint32_t(expires));
    return ksSuccess;
}

int SscOptionsCo(KSscEvent& e) {
    const uint16_t code = StatusOf(e);
    e.call->UaLog.With("code=%d", int(code)).Trace("SSC_OPTIONS_CO");
    CheckAnswerExtensions(e, code, "OPTIONS");
    if (KGwCall* again = Again(e))
        Manager().IndOptionsResult(*again, code);
    return ksSuccess;
}

// --- SSC_NOTIFY_IN (234) --------------------------------------------------------

int SscNotifyIn(KSscEvent& e) {
    KGwCall* call = e.call;
    call->UaLog.Trace("SSC_NOTIFY_IN");
    // The stack answers the NOTIFYs of the subscriptions it keeps (RFC 3265
    // 3.2.4); any other is answered here.
    if (!IsSubscription(call->State))
        Manager().Stack().SendNotifyResult(*call, e.handle);
    KGwUserApplication::CheckHeaderExtensions(*call, e.handle, "NOTIFY");
    if (!(call = Again(e)))
        return ksSuccess;
    const ssc_header* event = Header(e, sipkit::SSC_H_EVENT);
    if (!event)
        return ksSuccess;
    if (strcasecmp(event->name.c_str(), "refer") == 0)
        Manager().Stack().CallTransferProcess(call, sipkit::kNotify + sipkit::kIn, e.handle, nullptr);
    else if (strcasecmp(event->name.c_str(), "message-summary") == 0)
        MessageSummaryNotify(e, *call);
    return ksSuccess;
}

}  // namespace voip
