#pragma once
// The ICE session of one media line (RFC 5245): its credentials, its
// local, remote and proposed remote candidate lists, and the engine's
// session (icekit) that runs the checks through the media server's ports.
// Completions pass through one queue to the completion thread, which
// writes the selected pair into the media's pending media request.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>

#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "gw/KGwLog.h"
#include "icekit/KIceSession.h"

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
    ~KGwIce();
    KGwIce(const KGwIce&) = delete;
    KGwIce& operator=(const KGwIce&) = delete;

    // The engine's session and the local candidates; 0 success, 1 failure.
    int Init(int family);
    // The checks against the proposed remote candidates (a restart when
    // they ran before); 0 started or success reported, 1 failure.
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
    // reflexive before host): 0 with the addresses filled, 1 when the
    // component has none.
    int GetLocalAddress(KIceComponentType component, KGwAddress& address,
                        KGwAddress& baseAddress);
    // A packet of a media port for the checks; dropped without a session.
    // The caller holds the host's registry lock.
    void IceMessageReceived(const rozozi::kstring& host, uint16_t port, bool rtcp,
                            const uint8_t* data, uint16_t length);
    uint32_t GetUniqueCallId() const;
    // The session's lines: its call's context, then " ice=%u".
    KLogContext Log() const;
    // Whether the engine's negotiation object exists.
    bool HasSession() const { return Session != nullptr; }
    // A session with remote candidates, new or of the last negotiation:
    // the media waits for Start's result.
    bool ChecksPossible() const {
        return Session && (!RemoteCandidates.empty() || !ProposedRemoteCandidates.empty());
    }

    // The completion thread, started and joined by the host.
    static void StartCompletionThread();
    static void StopCompletionThread();
    // Every queued completion handled (tests); false on time-out.
    static bool WaitCompletionsIdle(uint32_t timeoutMs);
    // Queues a completion of the session with that id (status 0 success)
    // and of that run of its checks (a restart begins a new one).
    static void OnIceComplete(uint32_t id, int status, uint32_t run);

    // `size - 1` characters of 0-9, A-Z, a-z from the kernel's random
    // source, and a terminating zero; size at most 32.
    static void GenerateRandomString(char* buffer, size_t size);

    uint32_t Id = 0xFFFF;
    KGwCall* Call;
    KGwSdpMedia* Media;
    std::unique_ptr<icekit::KIceSession> Session;
    bool Started = false;
    // Counts the engine sessions: completions of an earlier one are dropped.
    uint32_t Run = 0;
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
    int CreateSession();
    void DestroySession();
    int AddCandidatesToIce();
    void AddLocalCandidate(uint32_t component, uint32_t transportId, icekit::KIceCandidateType type,
                           const KGwAddress& address, const KGwAddress& base);
    bool CreateCandidate(const icekit::KIceCandidateInfo& info, KIceCandidate& out) const;
    // Writes the selected pairs into the media's pending request.
    bool OnNegotiationComplete();
    void OnIceTxPacket(uint32_t component, const uint8_t* bytes, size_t length,
                       const sockaddr_storage& to);
    static void OnCompleteThread();
    static void RunCompletion(uint32_t id, int status, uint32_t run);

    // Serialises the engine's session: its timers (on the host's worker),
    // packets and the gateway's calls. Taken after the host's registry lock.
    std::recursive_mutex engineLock;
};

}  // namespace voip
