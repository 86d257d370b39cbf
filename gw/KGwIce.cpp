#include "gw/KGwIce.h"

#include <sys/random.h>

#include <cstdlib>

#include "gw/KGwCall.h"
#include "gw/KGwLog.h"

namespace voip {

namespace {

constexpr char kAlphanum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
constexpr unsigned kAlphanumCount = sizeof kAlphanum - 1;

uint8_t RandomByte() {
    uint8_t b = 0;
    while (getrandom(&b, 1, 0) != 1) {
    }
    return b;
}

// Uniform in [0, n), n at most 256: bytes above the last whole multiple
// are drawn again.
unsigned RandomBelow(unsigned n) {
    const unsigned limit = 256 - 256 % n;
    for (;;) {
        const unsigned b = RandomByte();
        if (b < limit)
            return b % n;
    }
}

// The preference of a type as default candidate: relayed, then server
// reflexive, then host (peer reflexive is never a default).
int DefaultRank(uint32_t type) {
    switch (type) {
        case KIceCandidate::Relayed: return 3;
        case KIceCandidate::ServerReflexive: return 2;
        case KIceCandidate::Host: return 1;
        default: return 0;
    }
}

}  // namespace

bool KIceCandidate::SameAs(const KIceCandidate& o) const {
    return Foundation == o.Foundation && ComponentId == o.ComponentId &&
           Address.DisplayName == o.Address.DisplayName && Address.User == o.Address.User &&
           Address.Host == o.Address.Host && Address.Port == o.Address.Port && Type == o.Type;
}

KGwIce::KGwIce(KGwCall* call, KGwSdpMedia* media) : Call(call), Media(media) {
    GenerateUFragPassword();
}

void KGwIce::GenerateRandomString(char* buffer, size_t size) {
    if (!size)
        return;
    for (size_t i = 0; i + 1 < size; ++i)
        buffer[i] = kAlphanum[RandomBelow(kAlphanumCount)];
    buffer[size - 1] = 0;
}

void KGwIce::GenerateUFragPassword() {
    // RFC 8445 5.3: at least 24 bits of randomness in the ufrag and 128 in
    // the password; the lengths are drawn as well.
    char buffer[32];
    GenerateRandomString(buffer, 5 + RandomBelow(27));
    LocalUfrag = buffer;
    GenerateRandomString(buffer, 23 + RandomBelow(9));
    LocalPassword = buffer;
}

int KGwIce::Init(int family) {
    if (Session) {
        GwLog().Notice("ICE session already created (callid=%d, ice=%u)", GetUniqueCallId(), Id);
        return 1;
    }
    Family = family;
    GwLog().Notice("ICE engine not available (callid=%d, ice=%u)", GetUniqueCallId(), Id);
    return 1;
}

int KGwIce::Start() {
    GwLog().Trace("Starting ICE (callid=%d, ice=%u)", GetUniqueCallId(), Id);
    if (!Session) {
        GwLog().Notice("Invalid ICE session in %s (callid=%d, ice=%u)", "Start", GetUniqueCallId(),
                       Id);
        return 1;
    }
    return 1;
}

void KGwIce::AddRemoteCandidate(const KIceCandidate& candidate) {
    if (ProposedRemoteCandidates.size() >= kMaxProposedRemoteCandidates)
        return;
    ProposedRemoteCandidates.push_back(candidate);
    ProposedRemoteCandidates.back().Id = -1;
}

void KGwIce::CopyProposedRemoteCandidates() {
    RemoteCandidates = std::move(ProposedRemoteCandidates);
    ProposedRemoteCandidates.clear();
}

void KGwIce::CopyRemoteCandidates() {
    ProposedRemoteCandidates = std::move(RemoteCandidates);
    RemoteCandidates.clear();
}

bool KGwIce::HasLocalCandidate(const KIceCandidate& candidate) const {
    for (const KIceCandidate& c : LocalCandidates)
        if (c.SameAs(candidate))
            return true;
    return false;
}

bool KGwIce::HasRemoteCandidate(const KIceCandidate& candidate) const {
    for (const KIceCandidate& c : RemoteCandidates)
        if (c.SameAs(candidate))
            return true;
    return false;
}

const KIceCandidate* KGwIce::GetLocalCandidate(uint32_t id) const {
    for (const KIceCandidate& c : LocalCandidates)
        if (c.Id >= 0 && uint32_t(c.Id) == id)
            return &c;
    return nullptr;
}

int KGwIce::GetLocalAddress(KIceComponentType component, KGwAddress& address,
                            KGwAddress& baseAddress) const {
    const KIceCandidate* best = nullptr;
    for (const KIceCandidate& c : LocalCandidates)
        if (c.ComponentId == component && DefaultRank(c.Type) > 0 &&
            (!best || DefaultRank(c.Type) > DefaultRank(best->Type)))
            best = &c;
    if (!best)
        return 1;
    address = best->Address;
    baseAddress = best->BaseAddress;
    return 0;
}

void KGwIce::IceMessageReceived(const rozozi::kstring&, uint16_t, bool, const uint8_t*, uint16_t) {
    // Without the engine's session there is no check to answer.
}

uint32_t KGwIce::GetUniqueCallId() const { return Call ? Call->UniqueCallId : 0xFFFFFFFF; }

}  // namespace voip
