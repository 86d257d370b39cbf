// Session control: what an application's handle adds to a SIP message.
#include "sipkit/KSscContent.h"

#include <strings.h>

#include <cstring>

#include <algorithm>
#include <iterator>
#include <string>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipHooks.h"
#include "sipkit/KSipRandom.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSipUasChecks.h"

namespace sipkit::ssc {
namespace {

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

// Whether a header reads by its own grammar (RFC 3261 25.1 and the
// header's extension): the kit's parser, which reads the request again in
// the SIP entity, takes it in a request that holds nothing else.
bool ReadsAsHeader(const std::string& name, const std::string& value) {
    const std::string text =
        "OPTIONS sip:probe@invalid SIP/2.0\r\nFrom: <sip:probe@invalid>;tag=1\r\n"
        "To: <sip:probe@invalid>\r\nCall-ID: probe\r\nCSeq: 1 OPTIONS\r\n" +
        name + ": " + value + "\r\nContent-Length: 0\r\n\r\n";
    KSipText probe;
    return ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), probe, nullptr,
                        true);
}

// RFC 3261 19.1.5: the pairs of a URI's headers part as headers of the
// request. A pair whose name is no token, whose value holds CR, LF or NUL
// or does not read as that header, or that names a header of the kit's own
// is left out with a notice: one bad pair must not cost the whole request
// (the SIP entity refuses a request it cannot read).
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
            IsKitOwned(name) || strcasecmp(name.c_str(), "body") == 0 ||
            !ReadsAsHeader(name, value)) {
            Log(klNotice, "SSC: URI header left out (%s)", IsSipToken(name) ? name.c_str() : "?");
            continue;
        }
        sip.headers.emplace_back(name, value);
    }
}

}  // namespace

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

const ssc_header* First(const std::deque<ssc_header>& headers, uint16_t id) {
    for (const ssc_header& h : headers)
        if (h.id == id)
            return &h;
    return nullptr;
}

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
            // RFC 6665 8.2.3: "expires" belongs to a subscription that goes
            // on, never to "terminated" (4.1.3).
            std::string value = h.name;
            if (h.number != 0xFFFFFFFFu && strncasecmp(h.name.c_str(), "terminated", 10) != 0)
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

char UriTransport(const KSipUri& uri) {
    static const std::pair<const char*, char> kinds[] = {
        {"transport=tls", 'L'}, {"transport=wss", 'V'}, {"transport=ws", 'W'}, {"transport=tcp", 'T'}};
    for (const auto& [param, letter] : kinds)
        if (strcasestr(uri.params.c_str(), param))
            return letter;
    return strcasecmp(uri.scheme.c_str(), "sips") == 0 ? 'L' : 'U';
}

char ViaTransportLetter(const std::string& name) {
    static const std::pair<const char*, char> kinds[] = {
        {"TCP", 'T'}, {"TLS", 'L'}, {"WS", 'W'}, {"WSS", 'V'}};
    for (const auto& [via, letter] : kinds)
        if (strcasecmp(name.c_str(), via) == 0)
            return letter;
    return 'U';
}

}  // namespace sipkit::ssc
