// The manager's lookups over its user agents: by local address and port, by
// remote peer, by address family, by register domain, and the calls by their
// local party. Addresses and local parties are looked up in their indexes;
// only the prefix match, the family and the register domain go over the user
// agents in id order (at most 48 of them).

#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwManager.h"
#include "gw/KIPCommon.h"

namespace voip {

using rozozi::KContextMutex;

namespace {

constexpr uint8_t kLetters[] = {kTransportUdp, kTransportTcp, kTransportTls, kTransportWs,
                                kTransportWss};

bool IsLetter(uint8_t transport) {
    return std::find(std::begin(kLetters), std::end(kLetters), transport) != std::end(kLetters);
}

// A user agent serves the transport: the letter names one and its port is set.
bool Serves(const KGwUserAgent& userAgent, uint8_t transport) {
    return IsLetter(transport) && userAgent.Address.GetPort(transport) != 0;
}

}  // namespace

KGwCall* KGwManager::GetCallByLocalAddress(const rozozi::kstring& user, const rozozi::kstring& host,
                                           uint16_t port, bool registerOnly) {
    KContextMutex hold(userAgentLock);
    auto isRecord = [](const KGwCall& call) { return call.State == CALL_STATE_REGISTER_RECEIVED; };
    return KGwCall::FindByLocalParty(user, host, port, KGwCall::kAnyUserAgent,
                                     registerOnly ? +isRecord : nullptr);
}

KGwUserAgent* KGwManager::GetUserAgentByLocalAddress(const rozozi::kstring& address, uint16_t port,
                                                     uint8_t& transport) {
    KContextMutex hold(userAgentLock);
    const auto* onAddress = UserAgentsOfAddress(address);
    if (!onAddress)
        return nullptr;
    for (const auto& [id, userAgent] : *onAddress) {
        if (transport != kTransportNone && !Serves(*userAgent, transport))
            continue;
        if (port == kNoPort)
            return userAgent;
        if (transport != kTransportNone) {
            if (userAgent->Address.GetPort(transport) == port)
                return userAgent;
            continue;
        }
        for (uint8_t letter : kLetters)
            if (userAgent->Address.GetPort(letter) == port) {
                transport = letter;
                return userAgent;
            }
    }
    return nullptr;
}

KGwUserAgent* KGwManager::GetUserAgentByRemoteAddress(const rozozi::kstring& remote,
                                                      uint8_t transport) {
    KContextMutex hold(userAgentLock);
    rozozi::kstring local;
    if (!GetDefaultLocalForRemoteAddress(remote, local))
        local.clear();
    // An own address equal to the peer's or to the local one toward it wins
    // over any prefix, the lower id first.
    KGwUserAgent* exact = nullptr;
    for (const rozozi::kstring* text : {&remote, static_cast<const rozozi::kstring*>(&local)}) {
        const auto* onAddress = text->empty() ? nullptr : UserAgentsOfAddress(*text);
        if (!onAddress)
            continue;
        for (const auto& [id, userAgent] : *onAddress)
            if (Serves(*userAgent, transport)) {
                if (!exact || id < exact->Id)
                    exact = userAgent;
                break;
            }
    }
    if (exact)
        return exact;
    KGwUserAgent* candidate = nullptr;
    const KGwAddressBytes remoteBytes(remote);
    for (const auto& [id, userAgent] : userAgents) {
        if (!Serves(*userAgent, transport))
            continue;
        if (userAgent->Address.CheckPrefix(userAgent->AddressBytes, remoteBytes) &&
            (!candidate || userAgent->Address.PrefixLength > candidate->Address.PrefixLength))
            candidate = userAgent.get();
    }
    return candidate;
}

KGwUserAgent* KGwManager::GetUserAgentByAddressFamily(uint8_t family, uint8_t transport) {
    KContextMutex hold(userAgentLock);
    for (const auto& [id, userAgent] : userAgents) {
        if (!Serves(*userAgent, transport))
            continue;
        const rozozi::kstring& own = userAgent->Address.Address;
        if ((family == KGwHostNetwork::IPv4 && KIPCommon::IsIPv4(own)) ||
            (family == KGwHostNetwork::IPv6 && KIPCommon::IsIPv6(own)))
            return userAgent.get();
    }
    return nullptr;
}

KGwProfile* KGwManager::GetProfileByRegisterDomain(const rozozi::kstring& user,
                                                   const rozozi::kstring& domain, uint16_t port,
                                                   uint8_t transport,
                                                   const rozozi::kstring& rinstance) {
    KContextMutex hold(userAgentLock);
    for (const auto& [id, userAgent] : userAgents) {
        if (!Serves(*userAgent, transport))
            continue;
        if (KGwProfile* profile =
                userAgent->GetProfileByRegisterDomain(user, domain, port, rinstance))
            return profile;
    }
    return nullptr;
}

KGwCall* KGwUserAgent::GetCallByLocalAddress(const rozozi::kstring& user,
                                             const rozozi::kstring& host, uint16_t port) const {
    KContextMutex hold(callLock);
    return KGwCall::FindByLocalParty(user, host, port, Id);
}

KGwProfile* KGwUserAgent::GetProfileByRegisterDomain(const rozozi::kstring& user,
                                                     const rozozi::kstring& domain, uint16_t port,
                                                     const rozozi::kstring& rinstance) const {
    KContextMutex hold(profileLock);
    KGwProfile* match = nullptr;
    for (const auto& [id, profile] : profiles) {
        // The rinstance names one profile outright; a user match only holds
        // until a profile of that rinstance is seen.
        if (!rinstance.empty() && profile->RInstance == rinstance)
            return profile.get();
        if (!match && profile->User == user && profile->Domain.Host == domain &&
            profile->Domain.Port == port)
            match = profile.get();
    }
    return match;
}

}  // namespace voip
