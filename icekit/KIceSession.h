#pragma once
// One ICE session (RFC 5245) without I/O: local candidates with their
// priorities and foundations, a check list against at most 16 remote
// candidates, connectivity checks on libnice's STUN usage (PRIORITY,
// USE-CANDIDATE, ICE-CONTROLLING/CONTROLLED, MESSAGE-INTEGRITY,
// FINGERPRINT), regular nomination by the controlling agent, and the
// valid pair of each component. Packets leave through the send callback
// and arrive through OnRxPacket; timers run on the engine's heap.
//
// A check or an answer counts only with MESSAGE-INTEGRITY valid for the
// session's short-term credentials.

#include <netinet/in.h>
#include <stun/stunagent.h>
#include <sys/socket.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "icekit/KTimerHeap.h"

namespace icekit {

enum class KIceCandidateType : uint32_t { Host = 0, ServerReflexive = 1, Relayed = 2, PeerReflexive = 3 };

struct KIceCandidateInfo {
    KIceCandidateType Type = KIceCandidateType::Host;
    uint32_t Component = 1;
    uint32_t TransportId = 1;
    uint32_t LocalPreference = 65535;
    std::string Foundation;
    uint32_t Priority = 0;
    sockaddr_storage Address{};
    sockaddr_storage Base{};
    sockaddr_storage Related{};
};

struct KIceOptions {
    uint32_t RtoMs = 600;
    // Transmissions of one check (RFC 5389 7.2.1 Rc); the last is waited for
    // LastWaitFactor * RtoMs.
    uint32_t Requests = 7;
    uint32_t LastWaitFactor = 16;
    uint32_t ResponseCacheMs = 10000;
    // How long a controlled agent with valid pairs on every component waits
    // for the controlling agent's nomination before it takes them.
    uint32_t NominationWaitMs = 20000;
    // Ta: the pace of new checks (RFC 5245 16.1).
    uint32_t PaceMs = 20;
};

class KIceSession {
public:
    static constexpr size_t kMaxRemoteCandidates = 16;
    static constexpr size_t kMaxLocalCandidates = 16;
    static constexpr size_t kMaxChecks = 64;
    static constexpr const char* kSoftware = "PELMO";

    struct Callbacks {
        std::function<void(uint32_t component, uint32_t transportId, const uint8_t* bytes,
                           size_t length, const sockaddr_storage& to)>
            Send;
        // 0: every component has a selected pair; otherwise the checks failed.
        std::function<void(int status)> Complete;
    };
    using Clock = std::function<uint64_t()>;

    // Status values of Complete and the operations.
    static constexpr int kSuccess = 0;
    static constexpr int kFailed = 1;
    static constexpr int kInvalid = 2;
    static constexpr int kTooMany = 3;
    static constexpr int kNotStun = 4;
    static constexpr int kUnauthorized = 5;

    KIceSession(KTimerHeap& timers, Clock clock, bool controlling, uint32_t components,
                std::string localUfrag, std::string localPassword, Callbacks callbacks,
                KIceOptions options = {}, std::recursive_mutex* guard = nullptr);
    ~KIceSession();
    KIceSession(const KIceSession&) = delete;
    KIceSession& operator=(const KIceSession&) = delete;

    // RFC 5245 4.1.2.1: 2^24 type preference + 2^8 local preference +
    // (256 - component); type preferences 126 host, 110 peer reflexive,
    // 100 server reflexive, 0 relayed.
    static uint32_t Priority(KIceCandidateType type, uint32_t localPreference, uint32_t component);
    // RFC 5245 4.1.1.3: the same for candidates of one type and address
    // (and transport, always UDP here).
    static std::string Foundation(KIceCandidateType type, const sockaddr_storage& address);

    // The candidate's index, or -1 (table full, address not IPv4/IPv6,
    // component out of range). related null: the base.
    int AddLocalCandidate(uint32_t component, uint32_t transportId, KIceCandidateType type,
                          uint32_t localPreference, const sockaddr_storage& address,
                          const sockaddr_storage& base, const sockaddr_storage* related);
    const std::vector<KIceCandidateInfo>& LocalCandidates() const { return local; }
    // The remote credentials and candidates; more than 16 candidates or
    // none usable: kTooMany or kInvalid.
    int CreateCheckList(const std::string& remoteUfrag, const std::string& remotePassword,
                        const std::vector<KIceCandidateInfo>& remote);
    int StartCheck();
    // A datagram received on the component's port: kSuccess when it was a
    // check or an answer of this session.
    int OnRxPacket(uint32_t component, uint32_t transportId, const uint8_t* bytes, size_t length,
                   const sockaddr_storage& from);
    // The default candidate of a component (relayed, else server
    // reflexive, else host): its index, or -1.
    int DefaultCandidate(uint32_t component) const;
    // The selected pair of a component (the nominated one, else the valid
    // one of highest priority): false when there is none.
    bool ValidPair(uint32_t component, KIceCandidateInfo& localOut, KIceCandidateInfo& remoteOut) const;

    bool Controlling() const { return controlling; }
    bool Completed() const { return completed; }
    uint32_t Components() const { return components; }
    uint64_t ChecksSent() const { return checksSent; }
    const std::vector<KIceCandidateInfo>& RemoteCandidates() const { return remote; }

    static bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b);

private:
    enum class PairState { Waiting, InProgress, Succeeded, Failed };
    struct Pair {
        size_t Local;   // the base (host) candidate the check leaves from
        size_t Remote;
        uint64_t Priority = 0;
        PairState State = PairState::Waiting;
        bool UseCandidate = false;       // the check carries USE-CANDIDATE
        bool NominateOnSuccess = false;  // controlled: the peer nominated it
        bool Nominated = false;
        // Once a check succeeded: in the valid list, also while the
        // nominating check runs.
        bool Valid = false;
        int ValidLocal = -1;             // the local candidate of the mapped address
        StunTransactionId Transaction{};
        uint8_t Request[576]{};
        size_t RequestLength = 0;
        uint32_t Transmissions = 0;
        KTimerHeap::Handle Timer = KTimerHeap::kNone;
    };
    struct EarlyCheck {
        uint32_t Component;
        sockaddr_storage From;
        uint32_t Priority;
        bool UseCandidate;
    };

    uint64_t PairPriority(const KIceCandidateInfo& l, const KIceCandidateInfo& r) const;
    void AddPair(size_t localIndex, size_t remoteIndex);
    void Pace(uint64_t dueMs);
    void SchedulePace(uint64_t dueMs);
    bool SendCheck(size_t pairIndex, uint64_t nowMs);
    void OnCheckTimer(size_t pairIndex, uint64_t dueMs);
    void HandleRequest(StunMessage& msg, uint32_t component, const sockaddr_storage& from,
                       uint64_t nowMs);
    void HandleResponse(StunMessage& msg, const sockaddr_storage& from);
    void Triggered(uint32_t component, const sockaddr_storage& from, uint32_t priority,
                   bool useCandidate);
    void Nominate();
    void CheckProgress();
    void Finish(int status);
    int FindPair(size_t localIndex, size_t remoteIndex) const;
    int HostFor(uint32_t component, int family) const;
    static bool Validate(StunAgent* agent, StunMessage* message, uint8_t* username,
                         uint16_t usernameLength, uint8_t** password, size_t* passwordLength,
                         void* self);

    // Timer callbacks run under the owner's guard (which serialises every
    // other call of the session too), when it gives one.
    KTimerHeap::Handle Schedule(uint64_t dueMs, std::function<void(uint64_t)> work);

    KTimerHeap& timers;
    Clock clock;
    std::recursive_mutex* guard;
    bool controlling;
    uint32_t components;
    std::string localUfrag, localPassword, remoteUfrag, remotePassword;
    Callbacks callbacks;
    KIceOptions options;
    StunAgent agent{};
    uint64_t tieBreaker = 0;
    std::vector<KIceCandidateInfo> local;
    std::vector<KIceCandidateInfo> remote;
    std::vector<Pair> pairs;
    std::deque<size_t> triggered;
    std::vector<EarlyCheck> early;
    bool listCreated = false, started = false, completed = false, nominating = false;
    KTimerHeap::Handle paceTimer = KTimerHeap::kNone;
    KTimerHeap::Handle nominationTimer = KTimerHeap::kNone;
    // Answers by transaction id, for retransmitted requests.
    std::map<std::string, std::vector<uint8_t>> answers;
    std::map<std::string, KTimerHeap::Handle> cacheTimers;
    uint64_t checksSent = 0;
};

}  // namespace icekit
