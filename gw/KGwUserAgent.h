#pragma once
// A user agent is the gateway's SIP presence on one local address: its SIP
// identities (profiles), the records of the calls and requests that run
// through it, and the transaction counters of each call id.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <memory>

#include "ROzozi/KThreadMutex.h"
#include "ROzozi/kstring.h"
#include "gw/KGwAddress.h"
#include "gw/KGwIdSet.h"
#include "voip/KGwCodes.h"

namespace voip {

class KGwCall;
class KGwUserAgent;

// The SIP transaction counters of one call id, in the order client
// transactions, server transactions, then client and server failures, 4xx,
// 5xx and 6xx failures.
struct KGwCallStatus {
    std::array<uint16_t, 10> Counters{};
};

class KGwProfile {
public:
    KGwProfile(uint16_t id, KGwUserAgent* userAgent, rozozi::kstring rtpAddress)
        : Id(id), UserAgent(userAgent), RtpAddress(std::move(rtpAddress)) {}
    KGwProfile(const KGwProfile&) = delete;
    KGwProfile& operator=(const KGwProfile&) = delete;

    // 16 hexadecimal characters from the kernel's random source: the
    // rinstance picks the profile of incoming requests, so it must not be
    // guessable from the time.
    void GenerateRInstance();
    // The user agent's port for a transport letter; 0 without a user agent.
    uint16_t GetLocalPort(uint8_t transport) const;
    // A copy of the user agent's address; an empty record without one.
    KGwInterfaceAddress GetLocalAddress() const;

    uint16_t Id;
    KGwUserAgent* UserAgent;
    rozozi::kstring RtpAddress;
    rozozi::kstring AuthorizationUser;
    rozozi::kstring Credential;  // never reported
    rozozi::kstring Realm;
    rozozi::kstring User;
    KGwAddress Domain;
    KGwAddress Proxy;
    bool Registered = false;
    bool Subscribed = false;
    bool DomainIsProxy = false;
    rozozi::kstring RInstance;
};

class KGwUserAgent {
public:
    static constexpr uint16_t CallIdCount = 5000;
    static constexpr uint16_t AnyCallId = 0xFFFF;

    KGwUserAgent(uint16_t id, const KGwInterfaceAddress& address);
    ~KGwUserAgent();
    KGwUserAgent(const KGwUserAgent&) = delete;
    KGwUserAgent& operator=(const KGwUserAgent&) = delete;

    // With AnyCallId the smallest call id not in use; a call of an equal id
    // is replaced.
    KGwCall* AddCall(KGwProfile* profile, uint16_t callId);
    uint16_t NextCallId() const;
    KGwCall* GetCall(uint16_t callId) const;
    // The first call of the profile in the registration (14) or
    // subscription (21) states.
    KGwCall* GetCall(const KGwProfile* profile, KGwCmdId::Code code) const;
    KGwCall* GetCallByLocalAddress(const rozozi::kstring& user, const rozozi::kstring& host,
                                   uint16_t port) const;
    void RemoveCall(KGwCall* call);
    void RemoveCalls();
    size_t CallsCount() const { return calls.size(); }

    // A new profile under the next free profile id.
    KGwProfile* AddProfile(const rozozi::kstring& rtpAddress);
    void AddProfile(KGwProfile* profile);
    void RemoveProfile(KGwProfile* profile, bool destroy);
    KGwProfile* GetProfileById(uint16_t id) const;
    KGwProfile* GetFirstProfile() const;
    // The profile of a non-empty rinstance, else the first of that user,
    // domain host and domain port.
    KGwProfile* GetProfileByRegisterDomain(const rozozi::kstring& user,
                                           const rozozi::kstring& domain, uint16_t port,
                                           const rozozi::kstring& rinstance) const;
    void RemoveProfiles();
    // Every profile is removed from the SIP stack; the records stay.
    void SendProfilesRemove();
    size_t ProfilesCount() const { return profiles.size(); }
    // Adds the ids of the user agent's profiles to the set.
    void GetProfileIds(std::set<uint16_t>& ids) const;
    // A process-wide cursor over 0 to 65534; 65535 when every id is taken.
    static uint16_t NextProfileId();
    // Lets a test start the cursor where it wants.
    static void SetNextProfileId(uint16_t next) { profileIdCursor = next; }

    // Null for call ids without a record (5000 and above).
    KGwCallStatus* GetCallStatus(uint16_t callId);

    uint16_t Id;
    KGwInterfaceAddress Address;
    const KGwAddressBytes AddressBytes{Address.Address};  // for the prefix lookups

private:
    static inline uint16_t profileIdCursor = 0;
    mutable rozozi::KThreadMutex callLock;
    std::map<uint16_t, std::unique_ptr<KGwCall>> calls;
    KGwIdSet callIds;  // the keys of calls
    mutable rozozi::KThreadMutex profileLock;
    std::map<uint16_t, std::unique_ptr<KGwProfile>> profiles;
    rozozi::KThreadMutex statusLock;
    std::unique_ptr<std::array<KGwCallStatus, CallIdCount>> status;
};

}  // namespace voip
