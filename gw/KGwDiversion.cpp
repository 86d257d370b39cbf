// Diversion headers (RFC 5806) of outgoing and received messages, and the
// Contact of a redirection.

#include <strings.h>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSipUri.h"
#include "gw/KGwUserApplication.h"
#include "gw/KIPCommon.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "vx9results.h"

namespace voip {

using rozozi::kstring;

namespace {

bool AbsoluteUri(const sipkit::KSipUri& uri) {
    // RFC 3261 25.1 absoluteURI: a scheme of letters, digits, + - . ; the
    // parser already refused anything else.
    return !uri.scheme.empty();
}


bool SafeEntry(const KVoIPDiversion& d) {
    for (const kstring* text : {&d.display_name, &d.user, &d.host, &d.reason, &d.privacy, &d.screen, &d.extension})
        if (!IsSafeHeaderValue(*text))
            return false;
    return true;
}

}  // namespace

int KGwUserApplication::SetSendTo(KGwCall& call, ssc_handle* message) {
    const uint8_t t = call.Transport;
    if (t != kTransportTls && t != kTransportTcp && t != kTransportWs && t != kTransportWss)
        return ksSuccess;
    ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_SEND_TO, 1);
    if (!h)
        return ksSuccess;
    if (KIPCommon::IsIP(call.SourceAddress.Host))
        h->number = SetUriHost(call, h->uri, call.SourceAddress.Host);
    h->uri.port = UriPort(call.SourceAddress.Port);
    return ksSuccess;
}

int KGwUserApplication::SetDiversion(KGwCall& call, ssc_handle* message) {
    for (const KVoIPDiversion& d : call.DiversionsOut) {
        if (!SafeEntry(d)) {
            call.Log.Notice("Invalid diversion entry left out");
            continue;
        }
        ssc_header* h = ssc_alloc_header_id(message, sipkit::SSC_H_DIVERSION, 1);
        if (!h) {
            call.Log.Notice("Failed to allocate diversion header");
            return ksFail;
        }
        h->display = DisplayNameText(d.display_name);
        h->uri.user = EscapedUser(d.user);
        if (!d.host.empty())
            h->number = SetUriHost(call, h->uri, d.host);
        h->uri.port = UriPort(d.port);
        h->uri.params = UriConfigParams(call.Transport);
        std::string params;
        if (!d.reason.empty())
            AppendParam(params, "reason=" + d.reason);
        if (d.counter != 255)
            AppendParam(params, "counter=" + std::to_string(d.counter));
        if (d.limit != 255)
            AppendParam(params, "limit=" + std::to_string(d.limit));
        if (!d.privacy.empty())
            AppendParam(params, "privacy=" + d.privacy);
        if (!d.screen.empty())
            AppendParam(params, "screen=" + d.screen);
        if (!d.extension.empty())
            AppendParam(params, d.extension);
        h->params = params;
    }
    return ksSuccess;
}

void KGwUserApplication::GetDiversionHeader(KGwCall& call, const ssc_handle* message) {
    call.DiversionsIn.clear();
    for (int slot = 0; const ssc_header* h = ssc_parse_header(message, sipkit::SSC_H_DIVERSION, slot, 1); ++slot) {
        if (!AbsoluteUri(h->uri))
            continue;
        KVoIPDiversion d;
        d.display_name = h->display;
        if (d.display_name.size() >= 2 && d.display_name.front() == '"' && d.display_name.back() == '"')
            d.display_name = d.display_name.substr(1, d.display_name.size() - 2);
        d.user = UserOf(h->uri);
        d.host = HostOf(h->uri);
        d.port = h->uri.port ? h->uri.port : kNoPort;
        std::string extension;
        size_t at = 0;
        const std::string& params = h->params;
        while (at < params.size()) {
            size_t end = params.find(';', at);
            if (end == std::string::npos)
                end = params.size();
            const std::string item = params.substr(at, end - at);
            const size_t eq = item.find('=');
            const std::string name = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
            const auto number = [&](uint8_t& out) { out = uint8_t(std::min(255ul, strtoul(value.c_str(), nullptr, 10))); };
            if (strcasecmp(name.c_str(), "reason") == 0)
                d.reason = value;
            else if (strcasecmp(name.c_str(), "counter") == 0)
                number(d.counter);
            else if (strcasecmp(name.c_str(), "limit") == 0)
                number(d.limit);
            else if (strcasecmp(name.c_str(), "privacy") == 0)
                d.privacy = value;
            else if (strcasecmp(name.c_str(), "screen") == 0)
                d.screen = value;
            else if (!item.empty())
                AppendParam(extension, item);
            at = end + 1;
        }
        d.extension = extension;
        call.DiversionsIn.push_back(std::move(d));
    }
}

KGwAddress KGwUserApplication::GetContactHeader(const ssc_handle* message, uint8_t transport) {
    KGwAddress address;
    for (int slot = 0; const ssc_header* h = ssc_parse_header(message, sipkit::SSC_H_CONTACT, slot, 1); ++slot) {
        if (!AbsoluteUri(h->uri))
            continue;
        address.DisplayName = h->display;
        address.User = UserOf(h->uri);
        address.Host = HostOf(h->uri);
        address.Port = h->uri.port ? h->uri.port : KGwManager::GetDefaultPort(transport);
        break;
    }
    return address;
}

}  // namespace voip
