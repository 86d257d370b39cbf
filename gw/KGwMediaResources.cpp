// The manager's local addresses and media resources: the host address list
// with its listen ports, the SIP and RTP interfaces matched against it, the
// media ports of each RTP address and the media context ids.

#include "ROzozi/KContextMutex.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KIPCommon.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

// A configured port or bound of -1 leaves the field as it is.
void Take(uint16_t& field, uint32_t value) {
    if (value != config::kNoPort)
        field = static_cast<uint16_t>(value);
}

// The separator goes in between parts, not before the first: adding "a" and then "b" to an empty
// summary gives "a, b".
void Join(rozozi::kstring& summary, const rozozi::kstring& text) {
    if (!summary.empty())
        summary += ", ";
    summary += text;
}

// Fills host from one interface entry and returns false for an entry to skip: another address
// family, no address, or the IPv4 wildcard. Without a netmask the prefix length keeps the default
// of KGwInterfaceAddress, and an IPv4 host gets scope 0 whatever the entry holds.
bool HostEntry(KGwHostNetwork& network, const KGwHostNetwork::Entry& entry,
               KGwInterfaceAddress& host) {
    if (entry.AddressFamily == KGwHostNetwork::Other || entry.Address.empty())
        return false;
    if (entry.AddressFamily == KGwHostNetwork::IPv4 && entry.Address == "0.0.0.0")
        return false;
    host.Address = entry.Address;
    host.Name = network.GetDeviceRealName(entry.InterfaceName);
    host.IPv6 = entry.AddressFamily == KGwHostNetwork::IPv6;
    host.ScopeId = host.IPv6 ? entry.ScopeId : 0;
    if (!entry.Netmask.empty())
        host.SetPrefixFromMask(entry.Netmask);
    return true;
}

// Compares the address texts exactly and yields the first match, or hosts.end(), which the caller
// must test before using the result. The iterator gives access to the list's own element, so
// changes made through it stay in hosts.
std::list<KGwInterfaceAddress>::iterator FindHost(std::list<KGwInterfaceAddress>& hosts,
                                                  const rozozi::kstring& address) {
    return std::find_if(hosts.begin(), hosts.end(),
                        [&](const KGwInterfaceAddress& h) { return h.Address == address; });
}

}  // namespace

// Keeps a pointer to the network, not a copy, so the object must outlive its use by this manager.
// The address source reads hostNetwork when it runs, so it follows a later change of that pointer.
void KGwManager::UseHostNetwork(KGwHostNetwork& network) {
    hostNetwork = &network;
    SetAddressSource([this](std::list<KGwInterfaceAddress>& hosts) {
        return ReadNetworkIPAddresses(*hostNetwork, hosts);
    });
}

// Works in layers: the host's addresses first, then the general listen ports on each of them, then
// the SipInterface and RtpInterface entries matched against that list. Returns false before
// touching SipInterfaces or RtpAddresses when the host yields no usable address.
bool KGwManager::ReadNetworkIPAddresses(KGwHostNetwork& network,
                                        std::list<KGwInterfaceAddress>& hosts) {
    std::vector<KGwHostNetwork::Entry> entries;
    if (!network.GetInterfaceAddresses(entries)) {
        GwLog().Error("Failed to get the host interfaces");
        hosts.clear();
        return false;
    }
    for (const KGwHostNetwork::Entry& entry : entries) {
        KGwInterfaceAddress host;
        if (HostEntry(network, entry, host))
            hosts.push_back(std::move(host));
    }
    if (hosts.empty()) {
        GwLog().Error("Failed to get network IP addresses");
        return false;
    }
    auto values = VoIPValues();
    // All three files must be configured; otherwise the TLS and WSS ports are not taken from the
    // settings, neither here nor for the single SIP interfaces below.
    bool secure = !values->CertificateFile.empty() && !values->PrivateKeyFile.empty() &&
                  !values->CAFile.empty();
    if (!secure)
        GwLog().Notice("SIP secure port disabled (no certificate, private key or CA file)");

    rozozi::kstring summary;
    for (KGwInterfaceAddress& host : hosts) {
        // The general ports go in before the SipInterface entries are applied, so that an entry
        // can override them one by one. With a general UDP port of 5060, an entry with 5070 ends
        // at 5070, and an entry with -1 stays at 5060.
        Take(host.UdpPort, values->ListenPort);
        Take(host.TcpPort, values->ListenPortTcp);
        Take(host.WsPort, values->ListenPortWebSocket);
        if (secure) {
            Take(host.TlsPort, values->ListenPortTls);
            Take(host.WssPort, values->ListenPortWebSocketSecure);
        }
        rozozi::kstring text = host.Address + "/" + std::to_string(host.PrefixLength);
        if (host.IPv6) {
            text += '%';
            text += std::to_string(host.ScopeId);
        }
        Join(summary, text);
    }

    rozozi::kstring sipSummary;
    for (const config::KSipInterface& sip : values->SipInterface) {
        if (sip.Disabled)
            continue;
        // The configured text passes through SetAddress first, and the resulting Address is what
        // gets compared with the host list.
        KGwNetworkAddress wanted;
        wanted.SetAddress(sip.IPAddress);
        auto host = FindHost(hosts, wanted.Address);
        if (host == hosts.end()) {
            GwLog().Info("Invalid SipInterface IP address - Not found (required=%s)",
                         sip.IPAddress.c_str());
            continue;
        }
        // Changes the element inside hosts, so the name and ports also show in the host list that
        // the caller receives.
        host->InterfaceName = sip.Name;
        Take(host->UdpPort, sip.UdpPort);
        Take(host->TcpPort, sip.TcpPort);
        Take(host->WsPort, sip.WsPort);
        if (secure) {
            Take(host->TlsPort, sip.TlsPort);
            Take(host->WssPort, sip.WssPort);
        }
        // A copy, so it has to follow the port changes above; later changes to the host do not
        // reach it.
        SipInterfaces.push_back(*host);
        Join(sipSummary, host->Address);
    }
    if (SipInterfaces.size() > kMaxUaAddresses) {
        GwLog().Warning("There are too many IP addresses, ignoring the last ones (size=%d, max=%d)",
                        int(SipInterfaces.size()), int(kMaxUaAddresses));
        // Cutting the list here keeps it within the limit that GetUaAddresses enforces, where a
        // longer list is refused outright rather than shortened.
        SipInterfaces.resize(kMaxUaAddresses);
    }

    rozozi::kstring rtpSummary;
    for (const config::KRtpInterface& entry : values->RtpInterface) {
        if (entry.Disabled)
            continue;
        KGwRtpAddress rtp;
        rtp.SetAddress(entry.IPAddress);
        rtp.InterfaceName = entry.Name;
        // The general range is the starting point and either bound can be replaced alone: with
        // 10000 to 20000 and an entry of 12000 and -1, the range becomes 12000 to 20000.
        rtp.MinRtp = static_cast<uint16_t>(values->MinRtp);
        rtp.MaxRtp = static_cast<uint16_t>(values->MaxRtp);
        Take(rtp.MinRtp, entry.MinRtp);
        Take(rtp.MaxRtp, entry.MaxRtp);
        // Set after the overrides, so that the search for ports starts at the entry's own lower
        // bound and not at the general one.
        rtp.NextPort = rtp.MinRtp;
        auto host = FindHost(hosts, rtp.Address);
        if (host == hosts.end()) {
            GwLog().Info("Invalid RtpInterface IP address - Not found (required=%s)",
                         entry.IPAddress.c_str());
            continue;
        }
        rtp.Name = host->Name;
        rtp.PrefixLength = host->PrefixLength;
        rtp.ScopeId = host->ScopeId;
        RtpAddresses.push_back(rtp);
        Join(rtpSummary, rtp.Address);
    }
    // An entry without an address, carrying the general port range, closes the list even when no
    // RtpInterface matched, so RtpAddresses is not empty after a successful read.
    KGwRtpAddress fallback;
    fallback.MinRtp = fallback.NextPort = static_cast<uint16_t>(values->MinRtp);
    fallback.MaxRtp = static_cast<uint16_t>(values->MaxRtp);
    RtpAddresses.push_back(fallback);

    if (!sipSummary.empty())
        summary += " (SIP = " + sipSummary + ")";
    if (!rtpSummary.empty())
        summary += " (RTP = " + rtpSummary + ")";
    GwLog().Notice("Using network IP addresses: %s", summary.c_str());
    return true;
}

// The configured SIP interfaces take the place of the full host list as soon as there is one. On
// failure out keeps its former content.
bool KGwManager::GetUaAddresses(std::list<KGwInterfaceAddress>& out) {
    const std::list<KGwInterfaceAddress>& source =
        SipInterfaces.empty() ? HostAddresses : SipInterfaces;
    if (source.empty()) {
        GwLog().Warning("Failed to get UA addresses");
        return false;
    }
    if (source.size() > kMaxUaAddresses) {
        GwLog().Warning("Failed to get UA addresses (size=%d, max=%d)", int(source.size()),
                        int(kMaxUaAddresses));
        return false;
    }
    out = source;
    return true;
}

// Returns a pointer to the element in RtpAddresses itself, so port changes made through it are
// kept; nullptr when no address text matches exactly.
KGwRtpAddress* KGwManager::GetRequiredRtpAddressByAddress(const rozozi::kstring& address) {
    for (KGwRtpAddress& rtp : RtpAddresses)
        if (rtp.Address == address)
            return &rtp;
    return nullptr;
}

// An address without an entry of its own falls back to the default one. The three port methods
// below share this lookup, so a port taken for such an address is looked for under the same
// default entry when it is given back, as long as the list is unchanged.
KGwRtpAddress* KGwManager::GetMediaAddress(const rozozi::kstring& address) {
    KGwRtpAddress* rtp = GetRequiredRtpAddressByAddress(address);
    return rtp ? rtp : GetDefaultRtpAddress();
}

// Returns 0 when there is no entry to take a port from, not even a default one.
uint16_t KGwManager::GetFreeMediaPort(const rozozi::kstring& address) {
    KGwRtpAddress* rtp = GetMediaAddress(address);
    if (!rtp) {
        GwLog().Notice("Failed to get RTP address to free media port (address=%s)",
                       address.c_str());
        return 0;
    }
    return rtp->GetFreeMediaPort();
}

bool KGwManager::SetFreeMediaPort(const rozozi::kstring& address, uint16_t port) {
    KGwRtpAddress* rtp = GetMediaAddress(address);
    if (!rtp) {
        GwLog().Notice("Failed to get RTP address to set free media port (address=%s, port=%d)",
                       address.c_str(), port);
        return false;
    }
    return rtp->SetFreeMediaPort(port);
}

void KGwManager::RemoveReservedMediaPort(const rozozi::kstring& address, uint16_t port) {
    KGwRtpAddress* rtp = GetMediaAddress(address);
    if (!rtp) {
        GwLog().Notice(
            "Failed to get RTP address to remove reserved media port (address=%s, port=%d)",
            address.c_str(), port);
        return;
    }
    rtp->ReservedPorts.erase(port);
}

// Moves the cursor past each id it tries, so an id just released is not handed out again until the
// cursor comes round. After kContextIdCount - 1 it continues at 0.
uint16_t KGwManager::GetNextContextId() {
    // Every id is tried once at least, so a free one is always found.
    for (unsigned tried = 0; tried < 4997; ++tried) {
        uint16_t candidate = NextContextId;
        NextContextId = NextContextId + 1 >= kContextIdCount ? 0 : NextContextId + 1;
        // The insert tests and reserves in one step: second is false when the id is already
        // reserved, and the loop goes on with the next one.
        if (ReservedContextIds.insert(candidate).second)
            return candidate;
    }
    return kNoContextId;
}

bool KGwManager::GetLocalAddress(const rozozi::kstring& address, KGwInterfaceAddress& out) const {
    for (const KGwInterfaceAddress& host : HostAddresses)
        if (host.Address == address) {
            out = host;
            return true;
        }
    return false;
}

// The first address decides if it is a literal of either family. Otherwise an IPv6 second address
// gives IPv6, and anything else gives IPv4: a host name with an empty second address counts as
// IPv4.
uint8_t KGwManager::GetAddressFamily(const rozozi::kstring& first, const rozozi::kstring& second) {
    if (KIPCommon::IsIPv4(first))
        return KGwHostNetwork::IPv4;
    if (KIPCommon::IsIPv6(first))
        return KGwHostNetwork::IPv6;
    return !second.empty() && KIPCommon::IsIPv6(second) ? KGwHostNetwork::IPv6
                                                        : KGwHostNetwork::IPv4;
}

// Asks the host network which local address it would use to reach remote. Needs hostNetwork to be
// set, and holds userAgentLock for the whole search, including those lookups.
bool KGwManager::GetDefaultLocalForRemoteAddress(const rozozi::kstring& remote,
                                                 rozozi::kstring& local) {
    rozozi::KContextMutex hold(userAgentLock);
    rozozi::kstring error;
    if (KIPCommon::IsIPv6(remote)) {
        // The scope has to be supplied for the lookup, so the distinct scopes of the IPv6 user
        // agents are tried in turn and the first success wins. Scopes 2, 3 and 2 give two
        // attempts, "%2" and "%3"; without an IPv6 user agent there is none and the method fails.
        std::vector<uint32_t> scopes;
        for (const auto& [id, userAgent] : userAgents)
            if (KIPCommon::IsIPv6(userAgent->Address.Address) &&
                std::find(scopes.begin(), scopes.end(), userAgent->Address.ScopeId) == scopes.end())
                scopes.push_back(userAgent->Address.ScopeId);
        for (uint32_t scope : scopes)
            if (hostNetwork->GetAddressToConnectTo(remote + "%" + std::to_string(scope), local,
                                                   error))
                return true;
        GwLog().Notice("Failed to get outbound IPv6 address (host=%s)", remote.c_str());
        return false;
    }
    if (hostNetwork->GetAddressToConnectTo(remote, local, error))
        return true;
    if (!error.empty())
        GwLog().Notice("Failed to get outbound IP address [%s] (host=%s)", error.c_str(),
                       remote.c_str());
    else
        GwLog().Notice("Failed to get outbound IP address (host=%s)", remote.c_str());
    return false;
}

}  // namespace voip
