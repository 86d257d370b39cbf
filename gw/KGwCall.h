#pragma once
// The gateway's record of one SIP connection of a user agent: an INVITE
// call, or the connection of a REGISTER, SUBSCRIBE or OPTIONS. Timers, STUN
// sessions and queued work find it again by its process-unique call id,
// never by a pointer they kept.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "gw/KGwLog.h"
#include "voip/KGwCodes.h"
#include "voip/Records/KVoIPSubRecords.h"

namespace voip {

class KGwUserAgent;
class KGwProfile;
class KGwSdp;
class KGwStun;

enum KCallTimer : uint32_t {
    CALL_TIMER_CLOSE_AFTER_TRANSFER = 0,
    CALL_TIMER_WAIT_TRANSFER_ACCEPT = 1,
    CALL_TIMER_WAIT_SDP_UPDATED_RESPONSE = 2,
    CALL_TIMER_RESET_CHANNEL = 3,
};
inline constexpr unsigned kCallTimerCount = 4;

class KGwCall {
public:
    static constexpr size_t IsupSize = 272;

    KGwCall(uint16_t connId, KGwUserAgent* userAgent, KGwProfile* profile);
    ~KGwCall();
    KGwCall(const KGwCall&) = delete;
    KGwCall& operator=(const KGwCall&) = delete;

    // 0, 1, ... 2147483647, then 0 again.
    static uint32_t GetNextUniqueCallId();
    // Lets a test start the sequence near its end.
    static void SetNextUniqueCallId(int32_t next) { NEXT_UNIQUE_CALL_ID = next; }
    // The duration of a timer kind, 0 for a kind that does not exist.
    static unsigned TimerDuration(unsigned kind);

    // The living call of a unique call id, or null. The registry is a leaf
    // lock: it is taken inside every other and takes none.
    static KGwCall* Find(uint32_t uniqueCallId);

    // The local party (user, host, port) under which the call is found by
    // its local address; setting it files the call anew.
    const KGwAddress& LocalParty() const { return localParty; }
    void SetLocalParty(const KGwAddress& party);
    // A call made on behalf of another (a transfer's or a redirect's) goes
    // out as that call did: its local party, addresses, transport, proxy,
    // Max-Forwards and interconnection flag.
    void TakeRouteOf(const KGwCall& other);
    // The first call of each user agent (in user-agent id order, call id
    // order within one) whose local party has that user, host and port,
    // offered to accept until it takes one; null when it takes none.
    // userAgent kAnyUserAgent: every user agent, else only that one.
    static constexpr uint32_t kAnyUserAgent = 0x10000;
    static KGwCall* FindByLocalParty(const rozozi::kstring& user, const rozozi::kstring& host,
                                     uint16_t port, uint32_t userAgent,
                                     bool (*accept)(const KGwCall&) = nullptr);

    // The SIP-I body to send, with its content-type parameters; false, and
    // nothing changed, for a body longer than the call's buffer.
    bool SetIsupOut(const std::vector<uint8_t>& body, const rozozi::kstring& parameters);

    // A running timer of the same kind is stopped first.
    void StartTimer(KCallTimer kind);
    void StopTimer(KCallTimer kind);
    static void TimerCallback(void* record);

    const uint32_t UniqueCallId;
    uint16_t ConnId;
    KGwUserAgent* UserAgent;
    KGwProfile* Profile;
    // The call's lines, made once with its ids: " (callid=%d)";
    // " (ua=%d, callid=%d)" for its user agent's session-control events;
    // " (profile=%d, callid=%d)" for the requests a profile makes through it.
    const KLogContext Log;
    const KLogContext UaLog;
    const KLogContext ProfileLog;
    std::unique_ptr<KGwSdp> Sdp;
    uint32_t State = CALL_STATE_IDLE;
    bool Interconnection = false;
    uint32_t SdpUpdateState = 0;
    uint32_t PendingEvent = 0;
    uint8_t Transport = kTransportNone;
    KGwAddress RemoteParty;
    KGwAddress LocalAddress;
    KGwAddress ExternalAddress;
    KGwAddress RequestUri;
    KGwAddress SourceAddress;
    std::list<KGwAddress> ViaList;
    KGwAddress ProxyAddress;
    rozozi::kstring SipCallId;
    rozozi::kstring LocalTag;
    rozozi::kstring RemoteTag;
    uint32_t TransferState = 0;
    int32_t TransferredCallId = -1;
    int32_t TransferChannel = -1;
    int32_t TransferCallId = -1;
    KGwAddress ReferToAddress;
    rozozi::kstring ReferToReplaces;
    uint16_t ReplacedConnId = 0xFFFF;
    rozozi::kstring ReferToHeaders;
    bool RequireOption = false;
    uint8_t MaxForwards = 70;
    std::array<uint8_t, IsupSize> IsupOut{};
    uint16_t IsupOutLength = 0;
    rozozi::kstring IsupOutVersion;
    std::array<uint8_t, IsupSize> IsupIn{};
    uint16_t IsupInLength = 0;
    rozozi::kstring IsupInVersion;
    // Header name to value, in byte-wise name order.
    std::map<rozozi::kstring, rozozi::kstring> HeaderExtensionsOut;
    std::map<rozozi::kstring, rozozi::kstring> HeaderExtensionsIn;
    std::vector<KVoIPDiversion> DiversionsOut;
    std::vector<KVoIPDiversion> DiversionsIn;
    // Digest challenge the gateway sends (realm, domain, nonce, opaque,
    // stale, algorithm, qop) and the credentials it received.
    rozozi::kstring ChallengeRealm;
    rozozi::kstring ChallengeDomain;
    rozozi::kstring ChallengeNonce;
    rozozi::kstring ChallengeOpaque;
    rozozi::kstring ChallengeStale;
    rozozi::kstring ChallengeAlgorithm;
    rozozi::kstring ChallengeQop;
    // Keeps the challenge a command gave for the gateway to send.
    void SetChallenge(const KVoIPChallenge& c) {
        ChallengeRealm = c.realm;
        ChallengeDomain = c.auth_domain;
        ChallengeNonce = c.nonce;
        ChallengeOpaque = c.opaque;
        ChallengeStale = c.stale;
        ChallengeAlgorithm = c.algorithm;
        ChallengeQop = c.qop;
    }
    rozozi::kstring CredentialUsername;
    rozozi::kstring CredentialRealm;
    rozozi::kstring CredentialNonce;
    rozozi::kstring CredentialUri;
    rozozi::kstring CredentialResponse;
    rozozi::kstring CredentialAlgorithm;
    rozozi::kstring CredentialCnonce;
    rozozi::kstring CredentialOpaque;
    rozozi::kstring CredentialQop;
    rozozi::kstring CredentialNonceCount;
    rozozi::kstring XCallId;
    rozozi::kstring XCallerId;
    int32_t RegisterExpires = -1;
    int32_t SessionExpires = -1;
    KGwAddress RegisterContact;
    int32_t RegisterContactExpires = -1;
    bool ReportRegisterResult = true;
    bool ReportSubscribeResult = true;
    rozozi::kstring InfoData;
    bool InfoDataPending = false;
    int32_t DtmfInfoType = 4;
    uint8_t DtmfDigit = 255;
    rozozi::kstring MessageBody;
    bool MessagePending = false;
    int32_t PendingChannel = -1;
    uint32_t PendingCommand = 0;
    uint16_t PendingCode = 0;
    uint8_t PendingFlagA = 0;
    uint8_t PendingFlagB = 0;
    std::array<unsigned, kCallTimerCount> Timers{};
    KGwStun* StunSip = nullptr;
    bool StunSipCompleted = false;

    // STUN for SIP (KGwCallStun.cpp): calls of one local SIP address and
    // port towards one server share a session. True: the session could not
    // be had, and the command that asked closes the call.
    bool InitStunSip(KGwAddress server);
    // The asynchronous thread's hand-over of a session's send: 0 when sent.
    int OnStunSendMsg(uint16_t stunId, const rozozi::kstring& host, uint16_t port,
                      const uint8_t* bytes, size_t length);
    // A received STUN packet: type 0 for SIP, 1 and 2 for a media's RTP
    // and RTCP.
    void StunMessageReceived(uint16_t mediaId, rozozi::kstring localHost, uint16_t localPort,
                             rozozi::kstring remoteHost, uint16_t remotePort, uint32_t type,
                             const uint8_t* bytes, size_t length);
    void OnStunCompleted(uint16_t stunId, bool success);
    // The calls that share the session with that STUN id; 0xFFFF: the
    // calls of every session.
    static std::vector<uint32_t> StunSipCalls(uint16_t stunId);
    // Lets go of the call's session; the last call destroys it.
    static void RemoveStunSip(KGwStun* stun, uint32_t uniqueCallId);
    // Sends a STUN packet from the call's own SIP socket; 0 when sent. None
    // set: the stack kit's transport sends it from the UDP access of the
    // call's local SIP address and port.
    using SipStunSender = std::function<int(const KGwCall& call, const rozozi::kstring& host,
                                            uint16_t port, const uint8_t* bytes, size_t length)>;
    static void SetSipStunSender(SipStunSender sender);

private:
    void UnfileLocalParty();

    static inline int32_t NEXT_UNIQUE_CALL_ID = 0;
    KGwAddress localParty;
    bool partyFiled = false;
};

}  // namespace voip
