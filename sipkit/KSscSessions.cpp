// Session control (131): the application's sessions, INVITE dialogs
// (RFC 3261 12-15) and single requests, between the application's handles
// and the SIP entity's transactions.
//
// Closing a session (SSC_CLOSE_SESSION_RQ): BYE when established, CANCEL for
// the own INVITE once a provisional came (asked earlier, the CANCEL waits for
// it), a final answer with the given status (480 by default) for a received
// INVITE; then SSC_CLOSE_SESSION_CO and SSC_CALL_CLOSED_IN. A remote BYE or
// CANCEL is SSC_CLOSE_SESSION_IN; the application's SSC_CLOSE_SESSION_RS
// answers it (200 to the BYE, 487 to the cancelled INVITE). A transaction
// timeout gives the confirm with status 0, SSC_ERROR_IN and
// SSC_CALL_CLOSED_IN. SSC_CALL_CLOSED_IN ends every session.
//
// Profiles (SSC_PROFILE_REG_RQ, SSC_PROFILE_REMOVE_RQ, confirmed with
// SSC_PROFILE_REG_CO and SSC_PROFILE_REMOVE_CO): the Supported and Allow
// headers of a registered profile are added to the messages of sessions of
// that profile that carry none of their own.
#include <strings.h>

#include <cstdio>
#include <cstring>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <vector>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipDigest.h"
#include "sipkit/KSipEntities.h"
#include "sipkit/KSipMedia.h"
#include "sipkit/KSipRandom.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSipRoute.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSipUasChecks.h"
#include "sipkit/KSscHandle.h"

namespace sipkit {
namespace {

constexpr uint8_t SSC_CLOSE_SESSION_CO = kCloseSession + kCo;  // 210
constexpr uint8_t SSC_CLOSE_SESSION_IN = kCloseSession + kIn;  // 242
constexpr uint16_t kFirstIncomingId = 4999;

enum KKind { kInviteOut, kInviteIn, kRequestOut, kRequestIn };
enum KState { kCalling, kEarly, kEstablished, kClosing };

struct KSession {
    uint16_t ua = 0;
    uint16_t connid = 0;
    KKind kind = kInviteOut;
    KState state = kCalling;
    KSipText request;  // the INVITE (or single request) sent or received
    uint16_t tx = 0;
    KSipRoute route;
    KSipAddress local, remote;
    KSipUri remoteTarget;
    uint32_t localCseq = 1;
    bool closeAsked = false;
    bool cancelSent = false;
    uint16_t closeStatus = 0;
    std::string ack;
    uint8_t pendingMethod = 0;  // remote BYE or CANCEL awaiting the application
    uint16_t pendingTx = 0;
    KSipText last;  // last SIP message of the session
    // RFC 3261 13.3.1.4: the UAS repeats its 2xx over UDP until the ACK.
    std::string answer;
    uint32_t interval = 0;
    uint32_t repeatTimer = 0;
    uint32_t ackTimer = 0;
    uint16_t answerTx = 0;     // the transaction whose 2xx is repeated
    bool awaitingAck = false;  // a 2xx of the session waits for its ACK
    // A received re-INVITE (RFC 3261 14.2) awaiting the application's answer.
    bool reinvitePending = false;
    uint16_t reinviteTx = 0;
    KSipText reinvite;
    // The own re-INVITE (RFC 3261 14.1) until its final response, and the
    // CSeq that the ACK of its 2xx takes.
    uint16_t reinviteOutTx = 0;
    uint32_t ackCseq = 0;
    // RFC 3262 (UAC): the RSeq of the last reliable provisional response.
    uint32_t remoteRseq = 0;
    // RFC 3262 (UAS): the last RSeq sent, the reliable provisional response
    // repeated until its PRACK, and how long it has been repeated.
    uint32_t localRseq = 0;
    std::string reliable;
    uint32_t reliableTimer = 0;
    uint32_t reliableInterval = 0;
    uint32_t reliableElapsed = 0;
    // A PRACK or UPDATE of the far end awaiting the application's answer.
    uint8_t inDialogMethod = 0;
    uint16_t inDialogTx = 0;
    KSipText inDialog;
    // The own UPDATE (RFC 3311) until its final response.
    uint16_t updateOutTx = 0;
    // RFC 4028: the session interval in force, whether this side refreshes,
    // and the timer that asks for the refresh or ends the session.
    uint32_t sessionInterval = 0;
    bool refresher = false;
    uint32_t sessionTimer = 0;
    // RFC 3265: the session of the application's SUBSCRIBE, a dialog once
    // a 2xx or a NOTIFY came.
    bool subscription = false;
    // RFC 3515 3, RFC 4488 4: the implicit subscription of a REFER inside
    // the call: the peer's accepted one, of which this side notifies, and
    // the own accepted one, whose NOTIFYs the peer sends.
    bool referNotifier = false;
    bool referSubscriber = false;
    std::vector<uint16_t> txs;  // client transactions of the session
    uint16_t profile = kNoProfile;
    // The session parameters (SSC_PARAM_SESSION_RQ) in force.
    std::deque<ssc_header> params;
    // Realms whose challenge the kit answered already (RFC 3261 22.2).
    std::vector<std::string> answeredRealms;
    // The offer/answer exchange and the media it started.
    KSessionMedia media;
};

// What the kit keeps of a registered profile: its default headers.
struct KProfile {
    uint16_t ua = 0;
    uint32_t mode = 0;
    std::vector<std::string> supported;  // option tags, in order
    std::string allow;                   // the Allow header's value, or empty
};

enum KSessionTimer : uint32_t {
    kRepeatAnswer = 1, kAckWait = 2, kSessionRefresh = 3, kSessionExpiry = 4, kRepeatReliable = 5,
    kRegisterRefresh = 6
};

// The expires parameter of a Contact ("expires=600"); -1 without one.
int ContactExpires(const KSipAddress& contact) {
    for (size_t at = 0; at < contact.params.size();) {
        size_t end = contact.params.find(';', at);
        if (end == std::string::npos)
            end = contact.params.size();
        if (strncasecmp(contact.params.c_str() + at, "expires=", 8) == 0 && at + 8 < end) {
            char* stop = nullptr;
            const unsigned long value = strtoul(contact.params.c_str() + at + 8, &stop, 10);
            return stop == contact.params.c_str() + end && value <= 0x7FFFFFFF ? int(value) : -1;
        }
        at = end + 1;
    }
    return -1;
}

// RFC 3261 10.2.4: the expiry a registrar granted for the Contact asked
// for (the expires parameter of its binding, else the Expires header),
// else the one asked for; 0 when none.
int GrantedExpiry(const KSipText& request, const KSipText& answer) {
    if (request.expires == 0)
        return 0;  // a removal: whatever other bindings the answer lists are not this one
    const KSipAddress* binding = answer.contact.empty() ? nullptr : &answer.contact.front();
    for (const KSipAddress& c : answer.contact)
        if (!request.contact.empty() && c.uri.host == request.contact.front().uri.host &&
            c.uri.port == request.contact.front().uri.port && c.uri.user == request.contact.front().uri.user)
            binding = &c;
    for (int value : {binding ? ContactExpires(*binding) : -1, answer.expires, request.expires})
        if (value >= 0)
            return value;
    return 0;
}

using KKey = std::pair<uint16_t, uint16_t>;

const char* Phrase(int status) {
    switch (status) {
    case 100: return "Trying";
    case 180: return "Ringing";
    case 183: return "Session Progress";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 415: return "Unsupported Media Type";
    case 420: return "Bad Extension";
    case 480: return "Temporarily Unavailable";
    case 481: return "Call/Transaction Does Not Exist";
    case 486: return "Busy Here";
    case 487: return "Request Terminated";
    case 488: return "Not Acceptable Here";
    case 482: return "Loop Detected";
    case 500: return "Server Internal Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 603: return "Decline";
    default: return status < 200 ? "Progress" : status < 300 ? "OK" : "Failure";
    }
}

// RFC 4488 4: "Refer-Sub: false" asks for (or grants) a REFER without
// its implicit subscription.
bool NoReferSub(const KSipText& sip) {
    const std::string* value = sip.Header("Refer-Sub");
    return value && strncasecmp(value->c_str(), "false", 5) == 0;
}

bool NoReferSub(const std::deque<ssc_header>& headers) {
    for (const ssc_header& h : headers)
        if (h.id == SSC_H_EXTENSION && strcasecmp(h.name.c_str(), "Refer-Sub") == 0)
            return strncasecmp(h.text.c_str(), "false", 5) == 0;
    return false;
}

const ssc_header* First(const std::deque<ssc_header>& headers, uint16_t id) {
    for (const ssc_header& h : headers)
        if (h.id == id)
            return &h;
    return nullptr;
}

// The handle's own header of that id, else the session parameters'.
const ssc_header* Given(const std::deque<ssc_header>& headers, const std::deque<ssc_header>& params,
                        uint16_t id) {
    const ssc_header* own = First(headers, id);
    return own ? own : First(params, id);
}

KSipAddress AddressOf(const ssc_header& h) {
    KSipAddress a;
    a.display = h.display;
    a.uri = h.uri;
    a.tag = h.tag;
    a.params = h.params;
    return a;
}

// RFC 3204 3: the SIP-I part next to an SDP body as multipart/mixed, alone
// as the body itself.
void AddIsupPart(KSipText& sip, const ssc_header& isup) {
    const std::string type = "application/ISUP" + (isup.name.empty() ? "" : ";" + isup.name);
    if (sip.body.empty()) {
        sip.contentType = type;
        sip.body = isup.text;
        if (!isup.params.empty())
            sip.headers.emplace_back("Content-Disposition", isup.params);
        return;
    }
    const std::string boundary = "unique-boundary-" + NewTag();
    std::string body = "--" + boundary + "\r\nContent-Type: " +
                       (sip.contentType.empty() ? "application/sdp" : sip.contentType) + "\r\n\r\n" + sip.body;
    body += "\r\n--" + boundary + "\r\nContent-Type: " + type + "\r\n";
    if (!isup.params.empty())
        body += "Content-Disposition: " + isup.params + "\r\n";
    body += "\r\n" + isup.text + "\r\n--" + boundary + "--\r\n";
    sip.contentType = "multipart/mixed;boundary=" + boundary;
    sip.body = std::move(body);
}

// The name of a digest header id, or none.
const char* DigestHeaderName(uint16_t id) {
    switch (id) {
    case SSC_H_WWW_AUTHENTICATE: return "WWW-Authenticate";
    case SSC_H_PROXY_AUTHENTICATE: return "Proxy-Authenticate";
    case SSC_H_AUTHORIZATION: return "Authorization";
    case SSC_H_PROXY_AUTHORIZATION: return "Proxy-Authorization";
    default: return nullptr;
    }
}

// RFC 3261 25.1 token.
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

// "%" and two hex digits as the byte they spell; anything else as it is.
std::string Unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Headers the kit writes itself, which a URI's headers part never sets.
bool IsKitOwned(const std::string& name) {
    static const char* const kOwned[] = {"Via", "v", "From", "f", "To", "t", "Call-ID", "i", "CSeq",
                                         "Contact", "m", "Route", "Record-Route", "Max-Forwards",
                                         "Content-Length", "l", "Content-Type", "c"};
    return std::any_of(std::begin(kOwned), std::end(kOwned),
                       [&](const char* owned) { return strcasecmp(owned, name.c_str()) == 0; });
}

// RFC 3261 19.1.5: the pairs of a URI's headers part as headers of the
// request. A pair whose name is no token, whose value holds CR, LF or NUL,
// or that names a header of the kit's own is left out with a notice.
void AddUriHeaders(KSipText& sip, const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(at, end - at);
        at = end + 1;
        const size_t equals = pair.find('=');
        const std::string name = Unescaped(pair.substr(0, equals));
        const std::string value = equals == std::string::npos ? "" : Unescaped(pair.substr(equals + 1));
        if (!IsSipToken(name) ||
            value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
            IsKitOwned(name) || strcasecmp(name.c_str(), "body") == 0) {
            Log(klNotice, "SSC: URI header left out (%s)", IsSipToken(name) ? name.c_str() : "?");
            continue;
        }
        sip.headers.emplace_back(name, value);
    }
}

// Expires, Reason, Route, Max-Forwards, digest and extension headers and
// the body (with its SIP-I part) of a handle.
void AddContent(KSipText& sip, const std::deque<ssc_header>& headers) {
    const ssc_header* isup = nullptr;
    for (const ssc_header& h : headers) {
        if (const char* digest = DigestHeaderName(h.id)) {
            sip.headers.emplace_back(digest, h.name + " " + h.params);
            continue;
        }
        switch (h.id) {
        case SSC_H_EXTENSION:
            if (!h.name.empty())
                sip.headers.emplace_back(h.name, h.text);
            break;
        case SSC_H_EXPIRES:
            sip.expires = int(h.number);
            break;
        case SSC_H_MAX_FORWARDS:
            sip.maxForwards = int(h.number);
            break;
        case SSC_H_ROUTE:
            sip.headers.emplace_back("Route", "<" + h.uri.Text() + ">");
            break;
        case SSC_H_DIVERSION:
        case SSC_H_REFER_TO:
        case SSC_H_REFERRED_BY:
            sip.headers.emplace_back(h.id == SSC_H_DIVERSION ? "Diversion"
                                     : h.id == SSC_H_REFER_TO ? "Refer-To" : "Referred-By",
                                     AddressOf(h).Text());
            break;
        case SSC_H_REQUIRE:
        case SSC_H_ACCEPT:
            if (!h.name.empty())
                sip.headers.emplace_back(h.id == SSC_H_REQUIRE ? "Require" : "Accept", h.name);
            break;
        case SSC_H_SESSION_EXPIRES:
            // RFC 4028 4.
            sip.headers.emplace_back("Session-Expires", std::to_string(h.number) +
                                                            (h.name.empty() ? "" : ";refresher=" + h.name));
            break;
        case SSC_H_EVENT:
            sip.headers.emplace_back("Event", h.name + (h.params.empty() ? "" : ";" + h.params));
            break;
        case SSC_H_SUBSCRIPTION_STATE: {
            // RFC 6665 8.2.3.
            std::string value = h.name;
            if (h.number != 0xFFFFFFFFu)
                value += ";expires=" + std::to_string(h.number);
            if (!h.params.empty())
                value += ";" + h.params;
            sip.headers.emplace_back("Subscription-State", value);
            break;
        }
        case SSC_H_SUBJECT:
            sip.headers.emplace_back("Subject", h.text);
            break;
        case SSC_H_REASON: {
            std::string value = (h.name.empty() ? std::string("Q.850") : h.name) + ";cause=" + std::to_string(h.number);
            if (!h.text.empty())
                value += ";text=" + h.text;
            sip.headers.emplace_back("Reason", value);
            break;
        }
        case SSC_H_CONTENT_TYPE:
            sip.contentType = h.name;
            break;
        case SSC_H_MESSAGE_BODY:
            sip.body = h.text;
            if (!h.name.empty())
                sip.contentType = h.name;
            break;
        case SSC_H_ISUP_BODY:
            isup = &h;
            break;
        case SSC_H_URI_HEADERS:
            AddUriHeaders(sip, h.text);
            break;
        default:
            break;
        }
    }
    if (isup)
        AddIsupPart(sip, *isup);
}

// The Request-URI a handle asks for; without one, the To URI of the
// request or of the session's parameters (RFC 3261 8.1.1.1), for a
// REGISTER without its user part (10.2: the registrar's domain).
KSipUri RequestTarget(uint8_t method, const std::deque<ssc_header>& headers,
                      const std::deque<ssc_header>& params) {
    if (const ssc_header* uri = First(headers, SSC_H_REQUEST_URI))
        return uri->uri;
    KSipUri target;
    if (const ssc_header* to = Given(headers, params, SSC_H_TO))
        target = to->uri;
    if (method == kRegister)
        target.user.clear(), target.password.clear();
    target.headers.clear();
    return target;
}

// RFC 3261 26.2 and RFC 7118 7: the transport a URI asks for ('U' when it names none).
char UriTransport(const KSipUri& uri) {
    static const std::pair<const char*, char> kinds[] = {
        {"transport=tls", 'L'}, {"transport=wss", 'V'}, {"transport=ws", 'W'}, {"transport=tcp", 'T'}};
    for (const auto& [param, letter] : kinds)
        if (strcasestr(uri.params.c_str(), param))
            return letter;
    return strcasecmp(uri.scheme.c_str(), "sips") == 0 ? 'L' : 'U';
}

// RFC 3261 18.1.1 and RFC 7118 5.2: the transport a Via's protocol names;
// 'U' for UDP and any other.
char ViaTransportLetter(const std::string& name) {
    static const std::pair<const char*, char> kinds[] = {
        {"TCP", 'T'}, {"TLS", 'L'}, {"WS", 'W'}, {"WSS", 'V'}};
    for (const auto& [via, letter] : kinds)
        if (strcasecmp(name.c_str(), via) == 0)
            return letter;
    return 'U';
}

class KSscSessions : public KSipEntity {
public:
    void Receive(KMsgPtr msg) override {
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

    void Stop() override {
        profiles.clear();
        pendingParams.clear();
        ClearMediaProfiles();
        sessions.clear();
        byTx.clear();
        byCallId.clear();
    }

private:
    // --- application side ---------------------------------------------------
    void FromApplication(const message* msg) {
        std::deque<ssc_header> headers;
        if (!DecodeHeaders(ReadPayload(msg), headers)) {
            Log(klNotice, "SSC: undecodable handle (code=%d, ua=%d, connid=%d)", msg->code, msg->nai, msg->ces);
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
        if (msg->code == SSC_PARAM_SESSION_RQ) {
            // Before the session's first request the parameters wait for it;
            // before an answer they apply to the session at once.
            (session ? session->params : pendingParams[key]) = std::move(headers);
            return;
        }
        switch (msg->code) {
        case kInvite:
            if (session && (session->kind == kInviteOut || session->kind == kInviteIn))
                return SendReinvite(*session, headers);
            [[fallthrough]];
        case kSubscribe:
            if (session && session->subscription && session->state == kEstablished) {
                SendInDialog(*session, kSubscribe, headers);  // RFC 3265 3.1.4.2: refresh or end
                return;
            }
            [[fallthrough]];
        case kRegister:
            if (session && session->sessionTimer && session->request.method == "REGISTER")
                return Reregister(*session, key, msg->profile, headers);
            [[fallthrough]];
        case kOptions:
            if (session) {
                Log(klNotice, "SSC: request in an existing session not handled yet (code=%d, connid=%d)",
                    msg->code, msg->ces);
                return;
            }
            return NewOutgoing(key, msg->code, msg->profile, headers);
        case SSC_CALL_FLUSH_RQ:
            pendingParams.erase(key);
            if (session)
                Erase(*session);
            return;
        default:
            break;
        }
        if (!session) {
            Log(klNotice, "SSC: no session (code=%d, ua=%d, connid=%d)", msg->code, msg->nai, msg->ces);
            return;
        }
        if (msg->profile != kNoProfile)
            session->profile = msg->profile;  // an answer names the profile that answers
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

    // RFC 3261 10.2: a registration of a registered binding (changed, or
    // removed with expiry 0) keeps the Call-ID and takes the next CSeq.
    void Reregister(KSession& s, const KKey& key, uint16_t profile, const std::deque<ssc_header>& headers) {
        const std::string callId = s.request.callId;
        const uint32_t cseq = s.localCseq + 1;
        pendingParams[key] = std::move(s.params);
        Erase(s);
        NewOutgoing(key, kRegister, profile, headers, callId, cseq);
    }

    void NewOutgoing(const KKey& key, uint8_t method, uint16_t profile,
                     const std::deque<ssc_header>& headers, const std::string& sameCallId = {},
                     uint32_t cseq = 1) {
        KSession s;
        s.ua = key.first;
        s.connid = key.second;
        s.profile = profile;
        s.kind = method == kInvite ? kInviteOut : kRequestOut;
        s.localCseq = cseq;
        s.subscription = method == kSubscribe;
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
            Log(klNotice, "SSC: request without a numeric destination (ua=%d, connid=%d)", s.ua, s.connid);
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
        r.callId = !sameCallId.empty()                    ? sameCallId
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
            Log(klNotice, "SSC: Call-ID already in use (ua=%d, connid=%d)", s.ua, s.connid);
            return FailAtOnce(s, SIP_ERR_PARAM_CONTENT);
        }
        KSession& stored = sessions[key] = s;
        Track(stored, stored.tx);
        byCallId[r.callId] = key;
        ToSip(method, stored.ua, stored.tx, stored.route, r);
        if (method == kInvite)
            MediaBody(stored, SdpOf(r), true);
    }

    void SendAck(KSession& s, const std::deque<ssc_header>& headers) {
        if (s.state != kEstablished || (s.kind != kInviteOut && s.ackCseq == 0)) {
            Log(klNotice, "SSC: ACK outside an answered own INVITE (connid=%d)", s.connid);
            return;
        }
        KSipText ack = InDialog(s, "ACK");
        ack.cseq = s.ackCseq ? s.ackCseq : s.request.cseq;
        AddContent(ack, headers);
        s.ack = ack.Print();
        ToSip(kAck, s.ua, NewTx(), DialogRoute(s), ack);
        MediaBody(s, SdpOf(ack), true);
    }

    // A request of the application inside the dialog: a new CSeq, the
    // session's Contact, the handle's content; the transaction it runs in.
    uint16_t SendInDialog(KSession& s, uint8_t method, const std::deque<ssc_header>& headers,
                          KSipText* sent = nullptr) {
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
            r.headers.emplace_back("RAck", std::to_string(s.remoteRseq) + " " +
                                               std::to_string(s.request.cseq) + " INVITE");
        const uint16_t id = NewTx();
        Track(s, id);
        ToSip(method, s.ua, id, DialogRoute(s), r);
        if (sent)
            *sent = std::move(r);
        return id;
    }

    // The confirm of a request the kit refused before it left.
    void RefuseLocally(KSession& s, uint8_t method, uint16_t status) {
        std::deque<ssc_header> headers = StatusOnly(s, status);
        Event(uint8_t(method + kCo), s, headers);
    }

    // RFC 3261 14.1: one offer at a time in a dialog; an offer that would
    // cross the far end's unanswered one is refused with 491 at once.
    bool OfferPending(const KSession& s) const {
        return s.reinviteOutTx || s.updateOutTx || s.reinvitePending || s.inDialogMethod == kUpdate;
    }

    void SendReinvite(KSession& s, const std::deque<ssc_header>& headers) {
        if (s.state != kEstablished || OfferPending(s)) {
            Log(klNotice, "SSC: re-INVITE refused (connid=%d, state=%d)", s.connid, int(s.state));
            return RefuseLocally(s, kInvite, 491);
        }
        KSipText sent;
        s.reinviteOutTx = SendInDialog(s, kInvite, headers, &sent);
        MediaBody(s, SdpOf(sent), true);
    }

    void SendPrack(KSession& s, const std::deque<ssc_header>& headers) {
        if (s.kind != kInviteOut || s.remoteRseq == 0) {
            Log(klNotice, "SSC: PRACK without a reliable provisional response (connid=%d)", s.connid);
            return;
        }
        KSipText sent;
        SendInDialog(s, kPrack, headers, &sent);
        MediaBody(s, SdpOf(sent), true);
    }

    void SendUpdate(KSession& s, const std::deque<ssc_header>& headers) {
        if (OfferPending(s)) {
            Log(klNotice, "SSC: UPDATE refused while an offer is pending (connid=%d)", s.connid);
            return RefuseLocally(s, kUpdate, 491);
        }
        KSipText sent;
        s.updateOutTx = SendInDialog(s, kUpdate, headers, &sent);
        MediaBody(s, SdpOf(sent), true);
    }

    // RFC 6086 4.2, RFC 3428 3: INFO and MESSAGE inside the established (or
    // early) dialog of a call; outside one they are refused at once.
    void SendInfoOrMessage(KSession& s, uint8_t method, const std::deque<ssc_header>& headers) {
        if ((s.kind != kInviteOut && s.kind != kInviteIn) || s.state == kClosing ||
            s.remote.tag.empty()) {
            Log(klNotice, "SSC: %s outside a dialog refused (connid=%d)", MethodName(method), s.connid);
            return RefuseLocally(s, method, 481);
        }
        SendInDialog(s, method, headers);
    }

    // RFC 3515 2.4.4: the NOTIFYs of the peer's accepted REFER go in the
    // call's dialog while its implicit subscription lasts; "terminated"
    // ends it. Without one the NOTIFY is refused before it leaves.
    void SendReferNotify(KSession& s, const std::deque<ssc_header>& headers) {
        if (!s.referNotifier || s.state == kClosing) {
            Log(klNotice, "SSC: NOTIFY without a subscription refused (connid=%d)", s.connid);
            return RefuseLocally(s, kNotify, 481);
        }
        const ssc_header* state = First(headers, SSC_H_SUBSCRIPTION_STATE);
        if (state && strncasecmp(state->name.c_str(), "terminated", 10) == 0)
            s.referNotifier = false;
        SendInDialog(s, kNotify, headers);
    }

    // The answer to the far end's PRACK, UPDATE, INFO, MESSAGE or REFER.
    void AnswerInDialog(KSession& s, uint8_t method, const std::deque<ssc_header>& headers) {
        if (s.inDialogMethod != method) {
            Log(klNotice, "SSC: answer without its request (connid=%d, method=%d)", s.connid, method);
            return;
        }
        const ssc_header* status = First(headers, SSC_H_STATUS);
        const int code = status && status->number ? int(status->number) : 200;
        std::string sdp;
        SendResponse(s, s.inDialogTx, s.inDialog, code, headers, &sdp);
        if (code >= 200 && code < 300)
            MediaBody(s, sdp, true);
        if (code >= 200) {
            if (method == kUpdate && code < 300)
                RefreshSession(s, s.inDialog, false);
            if (method == kRefer && code < 300)
                s.referNotifier = !(NoReferSub(s.inDialog) && NoReferSub(headers));
            s.inDialogMethod = 0;
        }
    }

    void Close(KSession& s, const std::deque<ssc_header>& headers) {
        const ssc_header* status = First(headers, SSC_H_STATUS);
        s.closeStatus = uint16_t(status && status->number ? status->number : 480);
        if (s.subscription)
            return End(s);  // a subscription has no BYE: its end is a SUBSCRIBE with Expires 0
        if (s.state == kEstablished)
            return SendBye(s, headers);
        switch (s.kind) {
        case kInviteOut:
            s.closeAsked = true;
            if (s.state == kEarly)
                SendCancel(s);
            return;
        case kInviteIn: {
            if (s.state == kClosing)
                return;
            SendResponse(s, s.tx, s.request, s.closeStatus, headers);
            Event(SSC_CLOSE_SESSION_CO, s, StatusOnly(s, s.closeStatus));
            return End(s);
        }
        default:
            return End(s);
        }
    }

    void AnswerInvite(KSession& s, const std::deque<ssc_header>& headers) {
        if (s.reinvitePending)
            return AnswerReinvite(s, headers);
        if (s.kind != kInviteIn || s.state == kEstablished || s.state == kClosing) {
            Log(klNotice, "SSC: INVITE answer out of place (connid=%d)", s.connid);
            return;
        }
        const ssc_header* status = First(headers, SSC_H_STATUS);
        const int code = status && status->number ? int(status->number) : 200;
        if (code >= 200 && code < 300 && s.route.transport == 'U') {
            // Armed before the answer leaves, so that they count from then.
            s.interval = TimerValues().t1;
            s.repeatTimer = Arm(s, kRepeatAnswer, s.interval);
            s.ackTimer = Arm(s, kAckWait, InviteTimers(s.ua).ackAfter2xx);
        }
        s.answerTx = s.tx;
        s.awaitingAck = code >= 200 && code < 300;
        std::deque<ssc_header> sent = headers;
        const bool reliable = code > 100 && code < 200 && RequiresReliable(headers);
        if (reliable) {
            // RFC 3262 3: RSeq counts up from a random start.
            if (s.localRseq == 0)
                s.localRseq = uint32_t(std::stoul(RandomHex(7), nullptr, 16)) + 1;
            else
                ++s.localRseq;
            ssc_header rseq;
            rseq.id = SSC_H_EXTENSION;
            rseq.name = "RSeq";
            rseq.text = std::to_string(s.localRseq);
            sent.push_back(rseq);
        }
        if (code >= 200 || reliable)
            StopReliable(s);
        if (reliable && s.route.transport == 'U') {
            // Armed before the response leaves, so that it counts from then;
            // its expiry comes after this answer is done.
            s.reliableInterval = TimerValues().t1;
            s.reliableTimer = Arm(s, kRepeatReliable, s.reliableInterval);
        }
        std::string sdp;
        const std::string answer = SendResponse(s, s.tx, s.request, code, sent, &sdp);
        if (reliable)
            s.reliable = answer;
        if (code > 100 && code < 300)
            MediaBody(s, sdp, true);
        if (code >= 200 && code < 300) {
            s.state = kEstablished;
            RefreshSession(s, s.request, false);
            s.answer = answer;
        } else if (code >= 300)
            End(s);
        else
            s.state = kEarly;
    }

    // The answer to a re-INVITE; its 2xx is repeated until the ACK as the
    // first one was.
    void AnswerReinvite(KSession& s, const std::deque<ssc_header>& headers) {
        const ssc_header* status = First(headers, SSC_H_STATUS);
        const int code = status && status->number ? int(status->number) : 200;
        const bool success = code >= 200 && code < 300;
        if (success && s.route.transport == 'U') {
            StopAnswerTimers(s);
            s.interval = TimerValues().t1;
            s.repeatTimer = Arm(s, kRepeatAnswer, s.interval);
            s.ackTimer = Arm(s, kAckWait, InviteTimers(s.ua).ackAfter2xx);
        }
        std::string sdp;
        const std::string answer = SendResponse(s, s.reinviteTx, s.reinvite, code, headers, &sdp);
        if (code > 100 && code < 300)
            MediaBody(s, sdp, true);
        if (code < 200)
            return;
        s.reinvitePending = false;
        if (success) {
            RefreshSession(s, s.reinvite, false);
            s.answer = answer;
            s.answerTx = s.reinviteTx;
            s.awaitingAck = true;
        }
    }

    void AnswerRequest(KSession& s, const std::deque<ssc_header>& headers) {
        const ssc_header* status = First(headers, SSC_H_STATUS);
        const int code = status && status->number ? int(status->number) : 200;
        SendResponse(s, s.tx, s.request, code, headers);
        if (code >= 200)  // a provisional answer leaves the request open
            End(s);
    }

    void AnswerClose(KSession& s, const std::deque<ssc_header>& headers) {
        if (s.pendingMethod == kBye) {
            SendResponse(s, s.pendingTx, s.last, 200, headers);
        } else if (s.pendingMethod == kCancel) {
            std::deque<ssc_header> none;
            SendResponse(s, s.tx, s.request, 487, none);
        } else {
            Log(klNotice, "SSC: close answer without a remote close (connid=%d)", s.connid);
            return;
        }
        End(s);
    }

    // --- SIP side --------------------------------------------------------------
    void FromSip(const message* msg) {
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
            if (s && s->kind == kInviteOut && !s->ack.empty())
                ToSipText(kAck, s->ua, NewTx(), DialogRoute(*s), s->ack);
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
        if (msg->code == kInvite + kCo && msg->ces == s.reinviteOutTx && msg->ces != s.tx)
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

    // A granted registration stays a session: the kit refreshes it at half
    // its expiry (RFC 3261 10.2.4), each answer reported like the first.
    bool KeepRegistration(KSession& s, const KSipText& answer) {
        const int expiry = answer.status < 300 && !s.closeAsked ? GrantedExpiry(s.request, answer) : 0;
        if (expiry <= 0)
            return false;
        byTx.erase(s.tx);
        std::erase(s.txs, s.tx);
        s.tx = 0;
        s.sessionTimer = Arm(s, kRegisterRefresh, uint32_t(std::min<uint64_t>(uint64_t(expiry) * 500u, 0xFFFFFFFFu)));
        return true;
    }

    // RFC 3265 3.1.4.1: a 2xx to the SUBSCRIBE makes the dialog (a NOTIFY
    // may have made it already); NOTIFYs and the application's in-dialog
    // SUBSCRIBEs follow in it.
    bool KeepSubscription(KSession& s, const KSipText& answer) {
        if (answer.status >= 300 || s.closeAsked)
            return false;
        Dialog(s, answer.to.tag, answer.contact);
        byTx.erase(s.tx);
        std::erase(s.txs, s.tx);
        s.tx = 0;
        return true;
    }

    static void Dialog(KSession& s, const std::string& remoteTag, const std::vector<KSipAddress>& contact) {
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
    void NotifyIn(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip) {
        KSession* s = ByCallId(sip.callId);
        if (!s || !s->subscription || s->local.tag != sip.to.tag ||
            (s->state == kEstablished && s->remote.tag != sip.from.tag))
            return Refuse(ua, txId, route, sip, 481);
        Dialog(*s, sip.from.tag, sip.contact);
        s->last = sip;
        SendResponse(*s, txId, sip, 200, {});
        Event(kNotify + kIn, *s, HeadersOf(sip));
        const std::string* state = sip.Header("Subscription-State");
        if (state && strncasecmp(state->c_str(), "terminated", 10) == 0)
            End(*s);
    }

    // RFC 3515 2.4.4: the NOTIFYs of the own accepted REFER, answered with
    // 200 and reported; "terminated" ends the subscription, and a NOTIFY
    // when none lasts gets 481.
    void ReferNotifyIn(KSession& s, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip) {
        if (!s.referSubscriber || s.state == kClosing)
            return Refuse(ua, txId, route, sip, 481);
        s.last = sip;
        SendResponse(s, txId, sip, 200, {});
        const std::string* state = sip.Header("Subscription-State");
        if (state && strncasecmp(state->c_str(), "terminated", 10) == 0)
            s.referSubscriber = false;
        Event(kNotify + kIn, s, HeadersOf(sip));
    }

    void RefreshRegistration(KSession& s) {
        KSipText& r = s.request;
        r.cseq = ++s.localCseq;
        s.answeredRealms.clear();  // the registrar may challenge each refresh with a new nonce
        s.tx = NewTx();
        Track(s, s.tx);
        s.last = r;
        ToSip(kRegister, s.ua, s.tx, s.route, r);
    }

    void ReinviteResult(KSession& s, const KSipText& sip) {
        if (sip.status < 200)
            return;
        s.reinviteOutTx = 0;
        if (sip.status < 300) {
            s.ackCseq = sip.cseq;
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
    void InDialogResult(KSession& s, uint8_t code, uint16_t txId, const KSipText& sip) {
        if (sip.status < 200)
            return;
        byTx.erase(txId);
        std::erase(s.txs, txId);
        if (txId == s.updateOutTx) {
            s.updateOutTx = 0;
            if (sip.status < 300)
                RefreshSession(s, sip, true);
        }
        if (code == kRefer + kCo && sip.status < 300)
            s.referSubscriber = !NoReferSub(sip);
        Event(code, s, HeadersOf(sip));
        if (sip.status < 300)
            MediaBody(s, SdpOf(sip), false);
    }

    void InviteResult(KSession& s, const KSipText& sip) {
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
                s.remoteRseq = uint32_t(strtoul(rseq->c_str(), nullptr, 10));
            Event(kInvite + kCo, s, HeadersOf(sip));
            MediaBody(s, SdpOf(sip), false);
            if (s.closeAsked && !s.cancelSent)
                SendCancel(s);
            return;
        }
        if (sip.status < 300) {
            s.remote.tag = sip.to.tag;
            if (!sip.contact.empty())
                s.remoteTarget = sip.contact.front().uri;
            s.state = kEstablished;
            RefreshSession(s, sip, true);
            Event(kInvite + kCo, s, HeadersOf(sip));
            MediaBody(s, SdpOf(sip), false);
            if (s.closeAsked) {
                // The answer crossed our CANCEL: acknowledge, then hang up.
                std::deque<ssc_header> none;
                SendAck(s, none);
                SendBye(s);
            }
            return;
        }
        Event(kInvite + kCo, s, HeadersOf(sip));
        if (s.closeAsked)
            Event(SSC_CLOSE_SESSION_CO, s, HeadersOf(sip));
        End(s);
    }

    // RFC 3261 22.2: a 401 or 407 to the session's request is answered once
    // per realm with the session's credentials: the request again with a
    // new CSeq and the Authorization (or Proxy-Authorization). True when it
    // was sent again; the challenge then stays with the kit.
    bool Authenticate(KSession& s, const KSipText& sip) {
        if (sip.status != 401 && sip.status != 407)
            return false;
        const ssc_header* user = First(s.params, SSC_H_USER_AUTH);
        if (!user || s.closeAsked)
            return false;
        const bool proxy = sip.status == 407;
        const char* challengeName = proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
        const char* answerName = proxy ? "Proxy-Authorization" : "Authorization";
        const KDigestCredentials credentials{user->name, user->display, user->text};
        for (const auto& [name, value] : sip.headers) {
            if (strcasecmp(name.c_str(), challengeName) != 0 || strncasecmp(value.c_str(), "Digest ", 7) != 0)
                continue;
            std::string answer, realm;
            KSipText& r = s.request;
            if (!DigestAnswer(value.substr(7), credentials, r.method, r.uri.Text(), answer, realm))
                continue;
            if (std::find(s.answeredRealms.begin(), s.answeredRealms.end(), realm) != s.answeredRealms.end())
                return false;  // challenged again: the answer is the application's
            s.answeredRealms.push_back(realm);
            std::erase_if(r.headers, [&](const auto& h) { return strcasecmp(h.first.c_str(), answerName) == 0; });
            r.headers.emplace_back(answerName, answer);
            r.cseq = ++s.localCseq;
            // The challenged transaction is done: nothing more of it reaches the session.
            byTx.erase(s.tx);
            std::erase(s.txs, s.tx);
            s.tx = NewTx();
            Track(s, s.tx);
            s.last = r;
            ToSip(MethodCode(r.method.c_str()), s.ua, s.tx, s.route, r);
            return true;
        }
        return false;
    }

    void RequestIn(uint8_t code, uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip) {
        if (const KUasRefusal refusal = CheckReceivedRequest(sip, SupportedTags(ua));
            refusal.status) {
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
            if (!dialog || dialog->state != kEstablished)
                return Refuse(ua, txId, route, sip, 481);
            if (dialog->reinvitePending)
                return Refuse(ua, txId, route, sip, 500);  // RFC 3261 14.2: one at a time
            if (dialog->reinviteOutTx || dialog->updateOutTx)
                return Refuse(ua, txId, route, sip, 491);  // RFC 3261 14.2: offers crossed
            dialog->reinvitePending = true;
            dialog->reinviteTx = txId;
            dialog->reinvite = sip;
            dialog->last = sip;
            Event(kInvite + kIn, *dialog, HeadersOf(sip));
            MediaBody(*dialog, SdpOf(sip), false);
            return;
        case kOptions + kIn:
        case kRegister + kIn:  // RFC 3261 10.3: the application acts as registrar
            if (!dialog)
                return NewIncoming(ua, txId, route, sip, kRequestIn);
            break;
        case kNotify + kIn:
            if (!dialog)
                return NotifyIn(ua, txId, route, sip);
            if (dialog->subscription)
                break;
            return ReferNotifyIn(*dialog, ua, txId, route, sip);
        case kRefer + kIn:
            if (!dialog || dialog->subscription)
                break;  // a REFER outside a call's dialog is not taken
            return InDialogRequest(dialog, code, ua, txId, route, sip);
        case kPrack + kIn:
        case kUpdate + kIn:
        case kInfo + kIn:
        case kMessage + kIn:
            if (code == kMessage + kIn && sip.to.tag.empty())
                break;  // a MESSAGE outside a dialog (RFC 3428 pager mode) is not taken
            return InDialogRequest(dialog, code, ua, txId, route, sip);
        case kAck + kIn:
            if (dialog && dialog->awaitingAck && dialog->state == kEstablished) {
                dialog->awaitingAck = false;
                StopAnswerTimers(*dialog);
                Event(kAck + kIn, *dialog, HeadersOf(sip));
                MediaBody(*dialog, SdpOf(sip), false);
            }
            return;
        case kBye + kIn:
            if (!dialog)
                return Refuse(ua, txId, route, sip, 481);
            dialog->pendingMethod = kBye;
            dialog->pendingTx = txId;
            dialog->state = kClosing;
            dialog->last = sip;
            Event(SSC_CLOSE_SESSION_IN, *dialog, HeadersOf(sip));
            return;
        case kCancel + kIn:
            if (KSession* s = ByCallId(sip.callId);
                s && s->kind == kInviteIn && s->tx == txId && s->state != kEstablished) {
                s->pendingMethod = kCancel;
                s->state = kClosing;
                s->last = sip;
                Event(SSC_CLOSE_SESSION_IN, *s, HeadersOf(sip));
            }
            return;
        default:
            break;
        }
        Refuse(ua, txId, route, sip, 501);
    }

    void InDialogRequest(KSession* dialog, uint8_t code, uint16_t ua, uint16_t txId,
                         const KSipRoute& route, const KSipText& sip) {
        if (!dialog || dialog->state == kClosing)
            return Refuse(ua, txId, route, sip, 481);
        const bool offer = !SdpOf(sip).empty();
        if (code == kUpdate + kIn && offer) {
            // RFC 3311 5.2: an offer crossing the own unanswered one is
            // refused with 491, one crossing the far end's with 500.
            if (dialog->reinviteOutTx || dialog->updateOutTx)
                return Refuse(ua, txId, route, sip, 491);
            if (dialog->reinvitePending || dialog->inDialogMethod)
                return Refuse(ua, txId, route, sip, 500);
        }
        if (dialog->inDialogMethod)
            return Refuse(ua, txId, route, sip, 500);
        if (code == kPrack + kIn && dialog->kind == kInviteIn) {
            // RFC 3262 4: the PRACK names the RSeq and CSeq it acknowledges.
            const std::string* rack = sip.Header("RAck");
            unsigned long rseq = 0, cseq = 0;
            char method[16] = {};
            if (!rack || dialog->localRseq == 0 ||
                sscanf(rack->c_str(), "%lu %lu %15s", &rseq, &cseq, method) != 3 ||
                rseq != dialog->localRseq || cseq != dialog->request.cseq || strcmp(method, "INVITE") != 0)
                return Refuse(ua, txId, route, sip, 481);
            StopReliable(*dialog);
        }
        dialog->inDialogMethod = uint8_t(code - kIn);
        dialog->inDialogTx = txId;
        dialog->inDialog = sip;
        dialog->last = sip;
        Event(code, *dialog, HeadersOf(sip));
        MediaBody(*dialog, SdpOf(sip), false);
    }

    // RFC 4028 7.2, 8: the interval and refresher that a 2xx (or the
    // request it answered) agreed; the refresher asks for a refresh at half
    // the interval, the other side ends the session at its expiry. `uac`:
    // this side sent the request.
    void RefreshSession(KSession& s, const KSipText& agreed, bool uac) {
        const std::string* value = agreed.Header("Session-Expires");
        if (!value)
            value = agreed.Header("x");
        if (value) {
            s.sessionInterval = uint32_t(strtoul(value->c_str(), nullptr, 10));
            const bool byUas = strcasestr(value->c_str(), "refresher=uas") != nullptr;
            s.refresher = uac != byUas;
        }
        StopTimer(s.sessionTimer);
        s.sessionTimer = 0;
        if (s.sessionInterval == 0)
            return;
        const uint32_t ms = s.sessionInterval * 1000;
        s.sessionTimer = s.refresher
                             ? Arm(s, kSessionRefresh, ms / 2)
                             : Arm(s, kSessionExpiry, ms - std::min<uint32_t>(32000, ms / 3));
    }

    // RFC 3891 3: the dialog a Replaces names by its Call-ID and both tags
    // (a confirmed one, or an early one the far end started unless
    // "early-only" asks for an early one only); null when none does. The
    // tags are taken in either order, as senders differ in whose view
    // to-tag and from-tag follow.
    const KSession* ReplacedDialog(const std::string& value) const {
        const KReplaces r = ParseReplaces(value);
        if (r.callId.empty() || r.toTag.empty() || r.fromTag.empty())
            return nullptr;
        auto at = byCallId.find(r.callId);
        if (at == byCallId.end())
            return nullptr;
        const KSession& s = sessions.at(at->second);
        if (s.kind != kInviteIn && s.kind != kInviteOut)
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

    void NewIncoming(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& sip, KKind kind) {
        std::deque<ssc_header> replaces;
        if (const std::string* value = kind == kInviteIn ? sip.Header("Replaces") : nullptr) {
            const KSession* replaced = ReplacedDialog(*value);
            if (!replaced)
                return Refuse(ua, txId, route, sip, 481);  // RFC 3891 3: no such dialog
            ssc_header& h = replaces.emplace_back();
            h.id = SSC_H_REPLACES;
            h.text = *value;
            h.number = replaced->connid;
        }
        uint16_t connid = kFirstIncomingId;
        while (connid > 0 && sessions.count({ua, connid}))
            --connid;
        if (connid == 0 || byCallId.count(sip.callId))
            return Refuse(ua, txId, route, sip, connid == 0 ? 503 : 482);
        byCallId[sip.callId] = {ua, connid};
        KSession& s = sessions[{ua, connid}];
        s.ua = ua;
        s.connid = connid;
        s.kind = kind;
        s.request = sip;
        s.last = sip;
        s.tx = txId;
        s.route = route;
        s.remote = sip.from;
        s.local = sip.to;
        s.local.tag = NewTag();
        s.remoteTarget = sip.contact.empty() ? sip.from.uri : sip.contact.front().uri;
        std::deque<ssc_header> headers = HeadersOf(sip);
        headers.insert(headers.end(), replaces.begin(), replaces.end());
        Event(uint8_t(MethodCode(sip.method.c_str()) + kIn), s, headers);
        if (kind == kInviteIn)
            MediaBody(s, SdpOf(sip), false);
    }

    // A request that could not leave: its confirm with status 0, the error,
    // the end of the session.
    void FailAtOnce(const KSession& s, uint16_t error) {
        Event(uint8_t(MethodCode(s.request.method.c_str()) + kCo), s, StatusOnly(s, 0));
        message* report = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
        if (report) {
            const uint8_t bytes[7] = {kEntitySsc, uint8_t(error), uint8_t(error >> 8), 0,
                                      MethodCode(s.request.method.c_str()), 0, 'e'};
            SetPayload(report, bytes, sizeof bytes);
            o_send_message(report);
        }
        Event(SSC_CALL_CLOSED_IN, s, StatusOnly(s, 0));
    }

    void Failed(const message* msg) {
        auto tx = byTx.find(msg->ces);
        if (tx == byTx.end())
            return;
        KSession& s = sessions.at(tx->second);
        const std::vector<uint8_t> report = ReadPayload(msg);
        const bool bye = msg->ces != s.tx;
        std::deque<ssc_header> headers = StatusOnly(s, 0);
        Event(bye ? SSC_CLOSE_SESSION_CO
                  : uint8_t(MethodCode(s.request.method.c_str()) + kCo),
              s, headers);
        message* error = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
        if (error) {
            SetPayload(error, report);
            o_send_message(error);
        }
        End(s);
    }

    // --- profiles ------------------------------------------------------------------
    void RegisterProfile(const message* msg, const std::deque<ssc_header>& headers) {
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

    void RemoveProfile(const message* msg) {
        // Removing a profile the kit does not know is confirmed all the same:
        // the application removes every profile before it registers it.
        profiles.erase(msg->profile);
        ProfileConfirm(SSC_PROFILE_REMOVE_CO, msg);
    }

    // A media profile: kept per user agent and profile number, for the media
    // lines that name no formats of their own.
    void RegisterMediaProfile(const message* msg, const std::deque<ssc_header>& headers) {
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

    static void ProfileConfirm(uint8_t code, const message* request) {
        message* msg = NewMessage(kEntitySsc, kEntityApplication, code, request->nai, request->ces);
        if (!msg)
            return;
        msg->profile = request->profile;
        o_send_message(msg);
    }

    void AddProfileDefaults(KSipText& sip, uint16_t id) const {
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

    // --- building blocks ---------------------------------------------------------
    void SendCancel(KSession& s) {
        s.cancelSent = true;
        message* msg = NewMessage(kEntitySsc, kEntitySip, kCancel, s.ua, s.tx);
        if (msg)
            o_send_message(msg);
    }

    void SendBye(KSession& s, const std::deque<ssc_header>& headers = {}) {
        StopAnswerTimers(s);
        KSipText bye = InDialog(s, "BYE");
        AddContent(bye, headers);
        AddProfileDefaults(bye, s.profile);
        bye.cseq = ++s.localCseq;
        s.state = kClosing;
        const uint16_t id = NewTx();
        Track(s, id);
        ToSip(kBye, s.ua, id, DialogRoute(s), bye);
    }

    KSipText InDialog(const KSession& s, const char* method) {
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

    std::string SendResponse(const KSession& s, uint16_t txId, const KSipText& request, int status,
                             const std::deque<ssc_header>& headers, std::string* sdp = nullptr) {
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

    // --- session timers ----------------------------------------------------------
    static uint32_t Arm(const KSession& s, KSessionTimer kind, uint32_t ms) {
        return StartTimer(kEntitySsc, ms, s.connid, uint32_t(kind) << 16 | s.ua);
    }
    static bool RequiresReliable(const std::deque<ssc_header>& headers) {
        return std::any_of(headers.begin(), headers.end(), [](const ssc_header& h) {
            return h.id == SSC_H_REQUIRE && strcasecmp(h.name.c_str(), "100rel") == 0;
        });
    }
    static void StopReliable(KSession& s) {
        StopTimer(s.reliableTimer);
        s.reliableTimer = s.reliableElapsed = 0;
        s.reliable.clear();
    }
    static void StopAnswerTimers(KSession& s) {
        StopTimer(s.repeatTimer);
        StopTimer(s.ackTimer);
        s.repeatTimer = s.ackTimer = 0;
    }

    void Expired(const message* msg) {
        uint32_t id = 0, reference = 0;
        if (!ReadTimer(msg, &id, &reference))
            return;
        auto found = sessions.find({uint16_t(reference), msg->ces});
        if (found == sessions.end())
            return;
        KSession& s = found->second;
        if (reference >> 16 == kRepeatAnswer && id == s.repeatTimer) {
            s.interval = std::min(2 * s.interval, TimerValues().t2);
            s.repeatTimer = Arm(s, kRepeatAnswer, s.interval);
            ToSipText(kInvite + kRs, s.ua, s.answerTx, s.route, s.answer);
        } else if (reference >> 16 == kRepeatReliable && id == s.reliableTimer) {
            // RFC 3262 3: repeated at T1, doubling, for 64*T1.
            const uint32_t limit = 64 * TimerValues().t1;
            s.reliableElapsed += s.reliableInterval;
            if (s.reliableElapsed >= limit)
                return NoPrack(s);
            s.reliableInterval = std::min(2 * s.reliableInterval, limit - s.reliableElapsed);
            s.reliableTimer = Arm(s, kRepeatReliable, s.reliableInterval);
            ToSipText(kInvite + kRs, s.ua, s.tx, s.route, s.reliable);
        } else if ((reference >> 16 == kSessionRefresh || reference >> 16 == kSessionExpiry) &&
                   id == s.sessionTimer) {
            s.sessionTimer = 0;
            if (reference >> 16 == kSessionRefresh)
                return Event(SSC_SESSION_REFRESH_RQ, s, {});
            // RFC 4028 10: the far end did not refresh in time.
            Log(klNotice, "SSC: session expired (ua=%d, connid=%d)", s.ua, s.connid);
            if (s.state == kEstablished)
                SendBye(s);
        } else if (reference >> 16 == kRegisterRefresh && id == s.sessionTimer) {
            s.sessionTimer = 0;
            RefreshRegistration(s);
        } else if (reference >> 16 == kAckWait && id == s.ackTimer) {
            // RFC 3261 13.3.1.4: no ACK within its wait (64*T1 by
            // default): the session is ended with a BYE.
            StopAnswerTimers(s);
            message* error = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
            if (error) {
                const uint8_t report[7] = {kEntitySsc, uint8_t(SIP_ERR_NO_REMOTE_RESPONSE), 0, 0, kAck, 0, 'e'};
                SetPayload(error, report, sizeof report);
                o_send_message(error);
            }
            // The session ends with the BYE: a peer that never acknowledged
            // may never answer it either, and the BYE's own transaction
            // runs on without the session.
            SendBye(s);
            End(s);
        }
    }

    // RFC 3262 3: the reliable provisional response was never acknowledged:
    // the INVITE is refused with 500 and the session ends.
    void NoPrack(KSession& s) {
        StopReliable(s);
        Log(klNotice, "SSC: no PRACK for the reliable provisional response (ua=%d, connid=%d)", s.ua, s.connid);
        std::deque<ssc_header> none;
        SendResponse(s, s.tx, s.request, 500, none);
        message* error = NewMessage(kEntitySsc, kEntityApplication, SSC_ERROR_IN, s.ua, s.connid);
        if (error) {
            const uint8_t report[7] = {kEntitySsc, uint8_t(SIP_ERR_NO_PRACK), 0, 0, kPrack, 0, 'e'};
            SetPayload(error, report, sizeof report);
            o_send_message(error);
        }
        End(s);
    }

    void Refuse(uint16_t ua, uint16_t txId, const KSipRoute& route, const KSipText& request,
                int status, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
        KSession temporary;
        temporary.ua = ua;
        temporary.route = route;
        temporary.local.tag = NewTag();
        std::deque<ssc_header> headers;
        for (const auto& [name, value] : extra) {
            ssc_header& h = headers.emplace_back();
            h.id = SSC_H_EXTENSION;
            h.name = name;
            h.text = value;
        }
        SendResponse(temporary, txId, request, status, headers);
    }

    // The option tags of the profiles the application registered for the
    // user agent.
    std::vector<std::string> SupportedTags(uint16_t ua) const {
        std::vector<std::string> tags;
        for (const auto& [id, profile] : profiles)
            if (profile.ua == ua)
                tags.insert(tags.end(), profile.supported.begin(), profile.supported.end());
        return tags;
    }

    std::deque<ssc_header> StatusOnly(const KSession& s, uint16_t status) {
        std::deque<ssc_header> headers = HeadersOf(s.request);
        headers.pop_front();  // the Request-URI
        ssc_header st;
        st.id = SSC_H_STATUS;
        st.number = status;
        headers.push_front(st);
        return headers;
    }

    KSipRoute DialogRoute(const KSession& s) {
        KSipRoute route = s.route;
        if (route.transport == 'U') {
            KSipAddr target;
            if (ParseHostAddress(s.remoteTarget.host, s.remoteTarget.port ? s.remoteTarget.port : 5060, target))
                route.addr = target;
        }
        return route;
    }

    static KSipUri LocalUri(const KLocalAccess& local, bool have, const std::string& user) {
        KSipUri uri;
        uri.user = user;
        uri.host = have ? (local.addr.family == 6 ? "[" + local.addr.Text() + "]" : local.addr.Text()) : "invalid";
        uri.port = have ? local.addr.port : 0;
        return uri;
    }

    static KSipAddress LocalContact(const KLocalAccess& local, char transport) {
        KSipAddress contact;
        contact.uri = LocalUri(local, true, "");
        static const std::pair<char, const char*> params[] = {
            {'T', "transport=tcp"}, {'L', "transport=tls"}, {'W', "transport=ws"}, {'V', "transport=wss"}};
        for (const auto& [letter, param] : params)
            if (transport == letter)
                contact.uri.params = param;
        return contact;
    }

    KSession* ByCallId(const std::string& callId) {
        auto found = byCallId.find(callId);
        return found == byCallId.end() ? nullptr : &sessions.at(found->second);
    }

    KSession* FindDialog(const KSipText& sip) {
        KSession* s = ByCallId(sip.callId);
        if (s && s->remote.tag == sip.from.tag && s->local.tag == sip.to.tag &&
            (s->kind == kInviteIn || s->kind == kInviteOut))
            return s;
        return nullptr;
    }

    void Track(KSession& s, uint16_t tx) {
        s.txs.push_back(tx);
        byTx[tx] = {s.ua, s.connid};
    }

    uint16_t NewTx() {
        for (int tries = 0; tries < 0x7FFF && byTx.count(nextTx = uint16_t(nextTx % 0x7FFF + 1)); ++tries) {
        }
        return nextTx;
    }

    void Event(uint8_t code, const KSession& s, const std::deque<ssc_header>& headers) {
        message* msg = NewMessage(kEntitySsc, kEntityApplication, code, s.ua, s.connid);
        if (!msg)
            return;
        msg->profile = s.profile;
        SetPayload(msg, EncodeHeaders(headers));
        o_send_message(msg);
    }

    // What an exchange completed: one media update request per line.
    void MediaBody(KSession& s, const std::string& sdp, bool local) {
        for (const std::deque<ssc_header>& event : s.media.Body(sdp, local))
            Event(SSC_MEDIA_UPDATE_RQ, s, event);
    }

    void End(KSession& s) {
        for (const std::deque<ssc_header>& event : s.media.End())
            Event(SSC_MEDIA_UPDATE_RQ, s, event);
        Event(SSC_CALL_CLOSED_IN, s, HeadersOf(s.last));
        Erase(s);
    }

    void Erase(KSession& s) {
        StopAnswerTimers(s);
        StopReliable(s);
        StopTimer(s.sessionTimer);
        const KKey key{s.ua, s.connid};
        for (uint16_t tx : s.txs)
            byTx.erase(tx);
        byCallId.erase(s.request.callId);
        sessions.erase(key);
    }

    static void ToSip(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route, const KSipText& sip) {
        ToSipText(code, ua, ces, route, sip.Print());
    }
    static void ToSipText(uint8_t code, uint16_t ua, uint16_t ces, const KSipRoute& route, const std::string& text) {
        message* msg = NewMessage(kEntitySsc, kEntitySip, code, ua, ces);
        if (!msg)
            return;
        SetPayload(msg, EncodeRouted(route, text));
        o_send_message(msg);
    }

    std::map<KKey, KSession> sessions;
    std::map<uint16_t, KKey> byTx;
    std::unordered_map<std::string, KKey> byCallId;
    std::map<uint16_t, KProfile> profiles;
    // Session parameters that came before their session's first request.
    std::map<KKey, std::deque<ssc_header>> pendingParams;
    uint16_t nextTx = 0;
};

}  // namespace

std::unique_ptr<KSipEntity> CreateSessionControl() { return std::make_unique<KSscSessions>(); }

}  // namespace sipkit
