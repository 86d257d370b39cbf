// Headers that several outgoing messages share (Route, Max-Forwards,
// extension headers, the SIP-I part), the "%" escaping of URI user parts,
// and the reading of received SIP-I parts.

#include <cstring>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace voip {

using rozozi::kstring;

const kstring KGwUserApplication::KGW_ALPHA = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
const kstring KGwUserApplication::KGW_DIGIT = "0123456789";
const kstring KGwUserApplication::KGW_ALPHANUM = KGW_ALPHA + KGW_DIGIT;
const kstring KGwUserApplication::KGW_RESERVED = ";/?:@&=+$,";
const kstring KGwUserApplication::KGW_MARK = "-_.!~*'()";
const kstring KGwUserApplication::KGW_UNRESERVED = KGW_ALPHANUM + KGW_MARK;
const kstring KGwUserApplication::KGW_HEXDIG = KGW_DIGIT + "ABCDEFabcdef";
const kstring KGwUserApplication::KGW_ESCAPED = "%" + KGW_HEXDIG;
const kstring KGwUserApplication::KGW_USER_UNRESERVED = "&=+$,;?/";
const kstring KGwUserApplication::KGW_HNV_UNRESERVED = "[]/?:+$";

namespace {

// The value of a KGW_HEXDIG character, -1 for another.
int HexValue(char c) {
    if (!isxdigit((unsigned char)c))
        return -1;
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// RFC 3261 25.1 token.
bool IsToken(const kstring& text) {
    static const char kOther[] = "-.!%*_+`'~";
    if (text.empty())
        return false;
    for (unsigned char c : text)
        if (!isalnum(c) && !strchr(kOther, c))
            return false;
    return true;
}

}  // namespace

kstring KGwUserApplication::ReplaceEscapedEncoder(const kstring& text, const kstring& allowed) {
    static const char kHex[] = "0123456789ABCDEF";
    kstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        // RFC 3261 25.1: a '%' the set keeps is an escape's, "%" HEXDIG
        // HEXDIG; any other '%' is a character of its own and escaped.
        const bool escape = c != '%' || (i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
                                         HexValue(text[i + 2]) >= 0);
        if (c != '\0' && escape && allowed.find(char(c)) != std::string::npos) {
            out += char(c);
            continue;
        }
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

kstring KGwUserApplication::ReplaceEscapedDecoder(const kstring& text) {
    kstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '%') {
            out += text[i++];
            continue;
        }
        if (i + 2 >= text.size()) {
            GwLog().Notice("Invalid string to replace escaped sequence (%s)", text.c_str());
            out.append(text, i, std::string::npos);
            return out;
        }
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            GwLog().Notice("Invalid character after escaped symbol (0x%X 0x%X)",
                           unsigned((unsigned char)text[i + 1]), unsigned((unsigned char)text[i + 2]));
            out.append(text, i, 3);
            i += 3;
            continue;
        }
        out += char(high * 16 + low);
        i += 3;
    }
    return out;
}

kstring KGwUserApplication::EscapedUser(const kstring& user) {
    if (!VoIPValues()->ReplaceEscapedChars)
        return user;
    return ReplaceEscapedEncoder(user, KGW_UNRESERVED + KGW_ESCAPED + KGW_USER_UNRESERVED);
}

int KGwUserApplication::ParseParameterRInstance(const kstring& text, kstring& out) {
    static const char kKey[] = "rinstance=";
    out.clear();
    const size_t at = text.find(kKey);
    if (at == std::string::npos)
        return ksSuccess;
    const size_t begin = at + sizeof kKey - 1;
    const size_t end = text.find(';', begin);
    out = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    return ksSuccess;
}

int KGwUserApplication::SetRoute(KGwCall& call, ssc_handle* message) {
    const KGwAddress* route = nullptr;
    if (!call.ProxyAddress.Host.empty())
        route = &call.ProxyAddress;
    else if (call.Profile && !call.Profile->Proxy.Host.empty())
        route = &call.Profile->Proxy;
    if (!route)
        return ksSuccess;
    ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_ROUTE, 1);
    if (!h) {
        call.Log.Notice("Failed to allocate route header");
        return ksFail;
    }
    h->number = SetUriHost(call, h->uri, route->Host);
    h->uri.port = UriPort(route->Port);
    if (VoIPValues()->UriTransportParam)
        AppendParam(h->uri.params, kstring("transport=") + TransportParam(call.Transport));
    AppendParam(h->uri.params, "lr");
    return ksSuccess;
}

int KGwUserApplication::SetMaxForwards(KGwCall& call, ssc_handle* message) {
    ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_MAX_FORWARDS, 1);
    if (!h) {
        call.Log.Notice("Failed to allocate max forwards header");
        return ksFail;
    }
    h->number = call.MaxForwards;
    return ksSuccess;
}

int KGwUserApplication::SetHeaderExtensions(KGwCall& call, ssc_handle* message) {
    for (const auto& [name, value] : call.HeaderExtensionsOut) {
        // A CR or LF would let the application's text start headers of its own.
        if (!IsToken(name) || !IsSafeHeaderValue(value)) {
            call.Log.With("name=%s", IsSafeHeaderValue(name) ? name.c_str() : "?")
                .Notice("Invalid extension header left out");
            continue;
        }
        ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_EXTENSION, 1);
        if (!h) {
            call.Log.Notice("Failed to allocate unknown header");
            return ksFail;
        }
        h->name = name;
        h->text = value;
    }
    return ksSuccess;
}

int KGwUserApplication::SetIsup(KGwCall& call, ssc_handle* message) {
    if (call.IsupOutLength == 0)
        return ksSuccess;
    ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_ISUP_BODY, 1);
    if (!h) {
        call.Log.Notice("Failed to allocate body header");
        return ksFail;
    }
    if (!IsSafeHeaderValue(call.IsupOutVersion)) {
        // CR or LF would end the part's header early.
        call.Log.Notice("Invalid SIP-I content type parameters");
        message->headers.pop_back();
        return ksFail;
    }
    h->name = call.IsupOutVersion.empty() ? kstring("version=itu-t92+;base=nxv3") : call.IsupOutVersion;
    h->params = "signal;handling=optional";
    const size_t length = std::min<size_t>(call.IsupOutLength, KGwCall::IsupSize);
    h->text.assign(reinterpret_cast<const char*>(call.IsupOut.data()), length);
    return ksSuccess;
}

void KGwUserApplication::GetIsupParamsBody(const ssc_header& body, kstring& text) {
    kstring version, base, others;
    size_t at = 0;
    const std::string& params = body.name;
    while (at <= params.size()) {
        size_t end = params.find(';', at);
        if (end == std::string::npos)
            end = params.size();
        std::string item = params.substr(at, end - at);
        while (!item.empty() && item.front() == ' ')
            item.erase(0, 1);
        if (strncasecmp(item.c_str(), "version=", 8) == 0)
            version = item.substr(8);
        else if (strncasecmp(item.c_str(), "base=", 5) == 0)
            base = item.substr(5);
        else if (!item.empty())
            AppendParam(others, item);
        at = end + 1;
    }
    text.clear();
    if (!version.empty())
        text = "version=" + version;
    if (!base.empty())
        AppendParam(text, "base=" + base);
    if (!others.empty())
        AppendParam(text, others);
}

void KGwUserApplication::GetIsupBody(KGwCall& call, const ssc_header& body) {
    GetIsupParamsBody(body, call.IsupInVersion);
    size_t length = body.text.size();
    if (length > KGwCall::IsupSize) {
        call.Log.With("length=%zu", length)
            .Notice("SIP-I body cut to %zu bytes", KGwCall::IsupSize);
        length = KGwCall::IsupSize;
    }
    memcpy(call.IsupIn.data(), body.text.data(), length);
    call.IsupInLength = uint16_t(length);
}

}  // namespace voip
