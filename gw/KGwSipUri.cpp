// Host forms and URI parameters of what the gateway hands to the stack.

#include "gw/KGwSipUri.h"

#include <strings.h>

#include "gw/KGwAddress.h"
#include "gw/KGwCall.h"
#include "gw/KGwUserAgent.h"
#include "gw/KGwUserApplication.h"
#include "gw/KIPCommon.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/KGwCodes.h"

namespace voip {

rozozi::kstring UserOf(const sipkit::KSipUri& uri) {
    rozozi::kstring user =
        strcasecmp(uri.scheme.c_str(), "tel") == 0 && uri.user.empty() ? uri.host : uri.user;
    return VoIPValues()->ReplaceEscapedChars ? KGwUserApplication::ReplaceEscapedDecoder(user)
                                             : user;
}

rozozi::kstring HostOf(const sipkit::KSipUri& uri) {
    if (strcasecmp(uri.scheme.c_str(), "tel") == 0)
        return "";
    const std::string& host = uri.host;
    return host.size() > 2 && host.front() == '[' && host.back() == ']'
               ? host.substr(1, host.size() - 2)
               : host;
}

uint32_t SetUriHost(const KGwCall& call, sipkit::KSipUri& uri, const rozozi::kstring& host) {
    if (!KIPCommon::IsIPv6(host)) {
        uri.host = host;
        return 0;
    }
    uri.host = "[" + host + "]";
    return call.Profile ? call.Profile->GetLocalAddress().ScopeId : 0;
}

uint16_t UriPort(uint16_t port) { return port == kNoPort ? 0 : port; }

namespace {

struct KTransportName {
    uint8_t letter;
    const char* param;
    const char* via;
};
constexpr KTransportName kTransports[] = {
    {kTransportUdp, "udp", "UDP"}, {kTransportTcp, "tcp", "TCP"}, {kTransportTls, "tls", "TLS"},
    {kTransportWs, "ws", "WS"},    {kTransportWss, "wss", "WSS"},
};

const KTransportName& TransportOf(uint8_t letter) {
    for (const KTransportName& t : kTransports)
        if (t.letter == letter)
            return t;
    return kTransports[0];
}

}  // namespace

const char* TransportParam(uint8_t transport) { return TransportOf(transport).param; }
const char* ViaTransport(uint8_t transport) { return TransportOf(transport).via; }

void AppendParam(std::string& list, const std::string& item) {
    if (!list.empty())
        list += ';';
    list += item;
}

std::string DisplayNameText(const rozozi::kstring& name) {
    return name.empty() ? std::string() : sipkit::QuotedString(name);
}

bool IsSafeHeaderValue(const std::string& text) {
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

std::string UriConfigParams(uint8_t transport) {
    const auto values = VoIPValues();
    std::string params;
    if (values->UriUserParam == 1)
        params = "user=phone";
    else if (values->UriUserParam == 2)
        params = "user=ip";
    if (values->UriTransportParam)
        AppendParam(params, std::string("transport=") + TransportParam(transport));
    return params;
}

}  // namespace voip
