#pragma once
// The ICE session of one media line (RFC 8445/5245): its credentials and
// its local, remote and proposed remote candidate lists. The connectivity
// checks belong to the ICE engine, which is not built yet: Init and Start
// refuse with a line that says so, and the lists and credentials serve the
// SDP in the meantime.

#include <cstdint>
#include <list>

#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"

namespace voip {

class KGwCall;
class KGwSdpMedia;

enum KIceComponentType : uint32_t { ICE_COMPONENT_RTP = 1, ICE_COMPONENT_RTCP = 2 };

struct KIceCandidate {
    enum Type : uint32_t { Host = 0, ServerReflexive = 1, Relayed = 2, PeerReflexive = 3 };

    int32_t Id = -1;
    rozozi::kstring Foundation;
    uint32_t ComponentId = ICE_COMPONENT_RTP;
    rozozi::kstring Transport = "UDP";
    uint32_t Priority = 0;
    KGwAddress Address;
    KGwAddress BaseAddress;
    KGwAddress RelatedAddress;
    uint32_t Type = Host;

    // Foundation, component, display name, user, host and port of the
    // address, and type.
    bool SameAs(const KIceCandidate& other) const;
};

class KGwIce {
public:
    static constexpr size_t kMaxProposedRemoteCandidates = 16;

    KGwIce(KGwCall* call, KGwSdpMedia* media);
    KGwIce(const KGwIce&) = delete;
    KGwIce& operator=(const KGwIce&) = delete;

    // 1: the ICE engine is not built yet.
    int Init(int family);
    int Start();

    // Ignored once 16 are proposed.
    void AddRemoteCandidate(const KIceCandidate& candidate);
    void RemoveRemoteCandidates() { RemoteCandidates.clear(); }
    void RemoveProposedRemoteCandidates() { ProposedRemoteCandidates.clear(); }
    void RemoveLocalCandidates() { LocalCandidates.clear(); }
    // The proposed candidates become the remote ones.
    void CopyProposedRemoteCandidates();
    // The remote candidates become the proposed ones again.
    void CopyRemoteCandidates();
    bool HasLocalCandidate(const KIceCandidate& candidate) const;
    bool HasRemoteCandidate(const KIceCandidate& candidate) const;
    const KIceCandidate* GetLocalCandidate(uint32_t id) const;
    // The default local candidate of a component (relayed before server
    // reflexive before host, RFC 8445 5.1.4): 0 with the addresses filled,
    // 1 when the component has none.
    int GetLocalAddress(KIceComponentType component, KGwAddress& address,
                        KGwAddress& baseAddress) const;
    // A packet of a media port for the checks; dropped without a session.
    void IceMessageReceived(const rozozi::kstring& host, uint16_t port, bool rtcp,
                            const uint8_t* data, uint16_t length);
    uint32_t GetUniqueCallId() const;
    // Whether the engine's negotiation object exists.
    bool HasSession() const { return Session != nullptr; }

    // `size - 1` characters of 0-9, A-Z, a-z from the kernel's random
    // source, and a terminating zero; size at most 32.
    static void GenerateRandomString(char* buffer, size_t size);

    uint32_t Id = 0xFFFF;
    KGwCall* Call;
    KGwSdpMedia* Media;
    void* Session = nullptr;
    bool Started = false;
    rozozi::kstring RemoteUfrag;
    rozozi::kstring RemotePassword;
    rozozi::kstring LocalUfrag;
    rozozi::kstring LocalPassword;
    uint32_t Controlling = 2;
    uint16_t ComponentCount = 2;
    int Family = 0;
    std::list<KIceCandidate> LocalCandidates;
    std::list<KIceCandidate> RemoteCandidates;
    std::list<KIceCandidate> ProposedRemoteCandidates;
    KGwAddress RtpMappedAddress;
    KGwAddress RtcpMappedAddress;

private:
    void GenerateUFragPassword();
};

}  // namespace voip
