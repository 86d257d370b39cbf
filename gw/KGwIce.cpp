/*
 * Runs ICE for one media stream of a gateway call: it gathers local candidates, takes the peer's,
 * drives an icekit session and writes the chosen address pairs into the media start message. Init
 * creates the session with its local candidates, AddRemoteCandidate stages the peer's, and Start
 * turns those into the check list. Packets enter through IceMessageReceived and leave through
 * OnIceTxPacket. The session's result is queued, and a completion thread hands it to
 * RunCompletion, which finds the object again by its id. Locks taken here nest in the order
 * registry, media, engine, queue.
 */
#include "gw/KGwIce.h"
#include "vx9results.h"

#include <arpa/inet.h>
#include <sys/random.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <list>
#include <thread>

#include "ROzozi/KClock.h"
#include "ROzozi/KContextMutex.h"
#include "gw/KGwCall.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserApplication.h"
#include "gw/KIPCommon.h"
#include "voip/Config/VoIPConfig.h"

namespace voip {

namespace {

constexpr char kAlphanum[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// sizeof counts the terminating zero, hence the minus one: 10 digits and 2 times 26 letters make
// 62.
constexpr unsigned kAlphanumCount = sizeof kAlphanum - 1;

uint8_t RandomByte() {
    uint8_t b = 0;
    // getrandom can return -1, for instance when a signal interrupts it, so the draw repeats until
    // a byte has really been written.
    while (getrandom(&b, 1, 0) != 1) {
    }
    return b;
}

// Uniform in [0, n), n at most 256: bytes above the last whole multiple
// are drawn again.
unsigned RandomBelow(unsigned n) {
    // For n = 62, 256 % 62 is 8 and the limit is 248: bytes 248 to 255 are redrawn, and 247 gives
    // 61. Without the redraw the first 8 results would come up more often. n must not be 0, which
    // would divide by zero, nor above 256, which makes the limit 0 and the loop endless.
    const unsigned limit = 256 - 256 % n;
    for (;;) {
        const unsigned b = RandomByte();
        if (b < limit)
            return b % n;
    }
}

using icekit::KIceCandidateInfo;
using icekit::KIceCandidateType;
using icekit::KIceSession;

uint64_t NowMs() { return rozozi::KClock::Current().NowMs(); }

// "%s:%d", or "[%s]:%d" for IPv6, read into a socket address; IP literals
// only (nothing from an SDP is resolved).
bool ToSockAddr(const rozozi::kstring& host, uint16_t port, sockaddr_storage& out) {
    out = {};
    if (inet_pton(AF_INET, host.c_str(), &reinterpret_cast<sockaddr_in*>(&out)->sin_addr) == 1) {
        out.ss_family = AF_INET;
        reinterpret_cast<sockaddr_in*>(&out)->sin_port = htons(port);
        return true;
    }
    std::string text = host.c_str();
    if (text.size() > 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    // The brackets are gone by now, so a zone inside them is cut here too. The zone is dropped,
    // not stored: the scope id in the result stays 0.
    const size_t zone = text.find('%');
    if (zone != std::string::npos)
        text.resize(zone);
    if (inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6*>(&out)->sin6_addr) == 1) {
        out.ss_family = AF_INET6;
        reinterpret_cast<sockaddr_in6*>(&out)->sin6_port = htons(port);
        return true;
    }
    return false;
}

bool FromSockAddr(const sockaddr_storage& in, KGwAddress& out) {
    char text[INET6_ADDRSTRLEN] = {};
    if (in.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&in);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        out.Port = ntohs(a->sin_port);
    } else if (in.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&in);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        out.Port = ntohs(a->sin6_port);
    } else {
        // An address whose family was not set ends here, with out unchanged. CreateCandidate
        // relies on this to leave an absent base or related address empty.
        return false;
    }
    out.Host = text;
    return true;
}

// The engine's number is stored as it is, while EngineType maps back by name. A type that
// EngineType does not list reaches the engine as Host.
uint32_t TypeOf(KIceCandidateType type) { return uint32_t(type); }

KIceCandidateType EngineType(uint32_t type) {
    switch (type) {
    case KIceCandidate::ServerReflexive: return KIceCandidateType::ServerReflexive;
    case KIceCandidate::Relayed: return KIceCandidateType::Relayed;
    default: return KIceCandidateType::Host;
    }
}

// One result of a session. It carries the id and not a pointer, so an entry may outlive its
// KGwIce; Run says which of the object's successive sessions reported it.
struct OnCompleteParams {
    uint32_t Id;
    int32_t Status;
    uint32_t Run;
};

// The completions waiting for the completion thread, in arrival order.
struct KCompletionQueue {
    std::recursive_mutex lock;
    // The _any form is needed because std::condition_variable works only with std::mutex. It is
    // signalled for new entries, for stopping and for the end of a completion, so each waiter
    // tests its own condition.
    std::condition_variable_any changed;
    std::list<OnCompleteParams> entries;
    // busy covers the time in which an entry has left the list but is still being run; an empty
    // list alone does not mean idle.
    bool running = false, stopping = false, busy = false;
    std::thread thread;

    // Never destroyed: the host, a static too, stops the thread at its
    // own destruction, whichever order the two would be destroyed in.
    static KCompletionQueue& Get() {
        static KCompletionQueue* queue = new KCompletionQueue;
        return *queue;
    }
};

}  // namespace

// Id, Priority, Transport and the base and related addresses are left out of the comparison, so a
// candidate that differs only in those counts as a duplicate.
bool KIceCandidate::SameAs(const KIceCandidate& o) const {
    return Foundation == o.Foundation && ComponentId == o.ComponentId &&
           Address.DisplayName == o.Address.DisplayName && Address.User == o.Address.User &&
           Address.Host == o.Address.Host && Address.Port == o.Address.Port && Type == o.Type;
}

KGwIce::KGwIce(KGwCall* call, KGwSdpMedia* media) : Call(call), Media(media) {
    GenerateUFragPassword();
}

void KGwIce::GenerateRandomString(char* buffer, size_t size) {
    // size includes the terminating zero: size 5 gives 4 characters, size 1 an empty string, and
    // size 0 writes nothing.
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
    // RandomBelow(27) gives 0 to 26, so the size is 5 to 31 and the ufrag has 4 to 30 characters.
    // The password below has a size of 23 to 31, thus 22 to 30 characters. Both fit the buffer,
    // and the lower ends match the ICE minimum lengths of 4 and 22.
    GenerateRandomString(buffer, 5 + RandomBelow(27));
    LocalUfrag = buffer;
    GenerateRandomString(buffer, 23 + RandomBelow(9));
    LocalPassword = buffer;
}

KGwIce::~KGwIce() {
    // A timer of the session may be running on the host's worker, which
    // holds the registry lock for writing.
    std::unique_lock hold(KGwPJManager::Instance().RegistryLock());
    std::lock_guard engine(engineLock);
    Session.reset();
}

// Family 1 selects IPv6 and other values IPv4; it must be set before CreateSession, which filters
// the host addresses by it. A second call is refused while a session exists, since replacing one
// is left to the restart in Start.
int KGwIce::Init(int family) {
    std::unique_lock hold(KGwPJManager::Instance().RegistryLock());
    std::lock_guard engine(engineLock);
    if (Session) {
        Log().Notice("ICE session already created");
        return ksFail;
    }
    Family = family;
    return CreateSession();
}

// The caller holds the registry lock and engineLock. The role, component count and credentials are
// handed to the session here, so a later change of these members does not pass through this code
// to a session already built.
int KGwIce::CreateSession() {
    icekit::KIceOptions options;
    options.RtoMs = 600;
    options.ResponseCacheMs = 10000;
    options.NominationWaitMs = 20000;
    KIceSession::Callbacks callbacks;
    callbacks.Send = [this](uint32_t component, uint32_t, const uint8_t* bytes, size_t length,
                            const sockaddr_storage& to) { OnIceTxPacket(component, bytes, length, to); };
    // Each session gets a new run number. The completion callback copies id and run instead of
    // using the object, so a late report from an old session still carries its old number, and
    // RunCompletion can tell it apart.
    const uint32_t id = Id, run = ++Run;
    // Only queues: the engine may report from inside a received packet,
    // under its caller's locks.
    callbacks.Complete = [id, run](int status) { OnIceComplete(id, status, run); };
    // Without the host's worker no check would ever be sent or timed out.
    if (ComponentCount < 1 || ComponentCount > 2 || !KGwPJManager::Instance().Started()) {
        Log().With("ret=%d", KIceSession::kInvalid).Notice("Failed to create ICE session");
        return ksFail;
    }
    Session = std::make_unique<KIceSession>(KGwPJManager::Instance().Timers(), &NowMs, Controlling != 0,
                                            ComponentCount, LocalUfrag.c_str(), LocalPassword.c_str(),
                                            callbacks, options, &engineLock);
    Log().Trace("ICE session initiated");
    // Candidates are added only now because AddLocalCandidate registers each one with Session. The
    // test takes any nonzero result as failure, so it depends on ksSuccess being 0.
    return AddCandidatesToIce() ? ksFail : ksSuccess;
}

int KGwIce::AddCandidatesToIce() {
    Log().Trace("Adding candidates to ICE session");
    RemoveLocalCandidates();
    KGwManager& manager = *KGwManager::Instance();
    std::vector<rozozi::kstring> hosts;
    // Configured RTP addresses replace the host's interface addresses altogether; the two lists
    // are not merged.
    if (!manager.RtpAddresses.empty())
        for (const KGwRtpAddress& rtp : manager.RtpAddresses)
            hosts.push_back(rtp.Address);
    else
        for (const KGwInterfaceAddress& address : manager.HostAddresses)
            hosts.push_back(address.Address);
    size_t n = 0;
    for (const rozozi::kstring& host : hosts) {
        if (Family == 1 ? !KIPCommon::IsIPv6(host) : !KIPCommon::IsIPv4(host))
            continue;
        if (!Media) {
            Log().Notice("Failed to get SDP media when adding candidates to ICE");
            return ksFail;
        }
        KGwAddress address;
        address.Host = host;
        // n counts candidates offered, not those accepted. With two components, two usable hosts
        // take it from 0 to 4, RTP before RTCP for each host. The RTCP test n <= 15 lets a
        // candidate in only while fewer than 16 have been offered.
        if (n < KIceSession::kMaxLocalCandidates) {
            address.Port = Media->LocalRtpPort;
            AddLocalCandidate(ICE_COMPONENT_RTP, 1, KIceCandidateType::Host, address, address);
            ++n;
        }
        if (n <= 15 && ComponentCount > 1) {
            address.Port = Media->LocalRtcpPort;
            AddLocalCandidate(ICE_COMPONENT_RTCP, 2, KIceCandidateType::Host, address, address);
            ++n;
        }
    }
    if (n < ComponentCount) {
        Log().Notice("Failed to add local ICE candidates");
        return ksFail;
    }
    // A mapped address is used only if it was really learned and belongs to the family of this
    // session. An empty host and the ports 0 and 0xFFFF count as not learned.
    auto usable = [this](const KGwAddress& mapped) {
        return !mapped.Host.empty() && mapped.Port != 0 && mapped.Port != 0xFFFF &&
               (Family == 1 ? KIPCommon::IsIPv6(mapped.Host) : KIPCommon::IsIPv4(mapped.Host));
    };
    // A server reflexive candidate needs the local address it was mapped from. The first host
    // candidate of the same component stands for it; if there is none, the mapped address is left
    // out.
    auto hostOf = [this](uint32_t component) -> const KGwAddress* {
        for (const KIceCandidate& c : LocalCandidates)
            if (c.ComponentId == component && c.Type == KIceCandidate::Host)
                return &c.Address;
        return nullptr;
    };
    if (usable(RtpMappedAddress) && n <= 15)
        if (const KGwAddress* base = hostOf(ICE_COMPONENT_RTP)) {
            AddLocalCandidate(ICE_COMPONENT_RTP, 3, KIceCandidateType::ServerReflexive, RtpMappedAddress, *base);
            ++n;
        }
    if (usable(RtcpMappedAddress) && ComponentCount > 1 && n <= 15)
        if (const KGwAddress* base = hostOf(ICE_COMPONENT_RTCP))
            AddLocalCandidate(ICE_COMPONENT_RTCP, 4, KIceCandidateType::ServerReflexive, RtcpMappedAddress, *base);
    // Since n counts offers, this check catches the case where AddLocalCandidate turned down every
    // one of them.
    if (LocalCandidates.empty()) {
        Log().Notice("Local ICE candidate list is empty");
        return ksFail;
    }
    return ksSuccess;
}

void KGwIce::AddLocalCandidate(uint32_t component, uint32_t transportId, KIceCandidateType type,
                               const KGwAddress& address, const KGwAddress& base) {
    sockaddr_storage at{}, from{};
    KIceCandidateInfo info;
    info.Type = type;
    info.Component = component;
    // ToSockAddr fills at, which the foundation and info.Address depend on, so this comes first.
    // An address that does not parse leaves the foundation empty, and the check below then rejects
    // it.
    info.Foundation = ToSockAddr(address.Host, address.Port, at) ? KIceSession::Foundation(type, at) : "";
    info.Priority = KIceSession::Priority(type, 65535, component);
    info.Address = at;
    KIceCandidate candidate;
    if (!ToSockAddr(base.Host, base.Port, from) || info.Foundation.empty() || !CreateCandidate(info, candidate)) {
        Log().Trace("Failed to create ICE local candidate");
        return;
    }
    // info has no base or related address, so CreateCandidate left both empty. The copy is made
    // before the push_back below because base may refer to an element of LocalCandidates, which
    // growing the list could move.
    candidate.BaseAddress = base;
    candidate.RelatedAddress = base;
    // Checked before the session is told, so that the session and LocalCandidates do not drift
    // apart. Two mapped or host entries with the same address and type would otherwise use two
    // slots.
    if (HasLocalCandidate(candidate)) {
        Log().Trace("ICE local candidate already exists");
        return;
    }
    const int index = Session->AddLocalCandidate(component, transportId, type, 65535, at, from, nullptr);
    if (index < 0) {
        Log().With("ret=%d", KIceSession::kTooMany).Trace("Failed to add ICE local candidate");
        return;
    }
    // The session's index becomes the Id by which GetLocalAddress finds this entry again. The
    // priority is read back from the session so that both sides hold the same value.
    candidate.Id = index;
    candidate.Priority = Session->LocalCandidates()[size_t(index)].Priority;
    LocalCandidates.push_back(candidate);
}

// Builds the candidate in a local and assigns it at the end, so out is untouched on failure. Only
// the main address must convert; a base or related address that does not is left empty. Id -1
// marks a candidate that has no index in the session.
bool KGwIce::CreateCandidate(const KIceCandidateInfo& info, KIceCandidate& out) const {
    KIceCandidate c;
    c.Id = -1;
    c.Foundation = info.Foundation.c_str();
    c.ComponentId = info.Component;
    c.Transport = "UDP";
    c.Priority = info.Priority;
    if (!FromSockAddr(info.Address, c.Address))
        return false;
    FromSockAddr(info.Base, c.BaseAddress);
    FromSockAddr(info.Related, c.RelatedAddress);
    c.Type = TypeOf(info.Type);
    out = c;
    return true;
}

// The caller holds the registry lock and engineLock. The session goes first, so it can report
// nothing more by the time its queued results are removed. A result the completion thread has
// already taken out is not found here; RunCompletion drops it once CreateSession has raised Run.
void KGwIce::DestroySession() {
    Started = false;
    Session.reset();
    // The old run's completions are not reported.
    KCompletionQueue& queue = KCompletionQueue::Get();
    std::lock_guard hold(queue.lock);
    queue.entries.remove_if([this](const OnCompleteParams& p) { return p.Id == Id; });
}

int KGwIce::Start() {
    Log().Trace("Starting ICE");
    // Held for writing to the end, which keeps RunCompletion waiting. A result queued while
    // StartCheck is still running is therefore looked at only after Started has been set.
    std::unique_lock hold(KGwPJManager::Instance().RegistryLock());
    std::lock_guard engine(engineLock);
    if (!Session) {
        Log().Notice("Invalid ICE session in %s", "Start");
        return ksFail;
    }
    if (LocalCandidates.empty()) {
        Log().Notice("There is no local candidate");
        return ksFail;
    }
    if (ProposedRemoteCandidates.empty()) {
        if (!RemoteCandidates.empty()) {
            Log().Notice("There is no proposed remote candidate, but there is remote candidates");
            // Nothing new came from the peer, so the current session is kept and its outcome
            // reported again. Going through the queue lets RunCompletion take its locks in the
            // usual order, after this function has released its own.
            OnIceComplete(Id, 0, Run);
            return ksSuccess;
        }
        Log().Notice("There is no proposed and remote candidates");
        return ksFail;
    }
    if (Started) {
        // A restart: a new engine session with the same credentials.
        DestroySession();
        if (CreateSession())
            return ksFail;
    }
    // From here the staged list is empty, and RemoteCandidates holds what the check list is built
    // from.
    CopyProposedRemoteCandidates();
    std::vector<KIceCandidateInfo> table;
    for (const KIceCandidate& c : RemoteCandidates) {
        // Candidates beyond the engine's limit are left out without an error, in the order the
        // peer's were added.
        if (table.size() >= KIceSession::kMaxRemoteCandidates)
            break;
        KIceCandidateInfo info;
        info.Foundation = c.Foundation.c_str();
        info.Component = c.ComponentId;
        info.Priority = c.Priority;
        info.Type = EngineType(c.Type);
        if (!ToSockAddr(c.Address.Host, c.Address.Port, info.Address)) {
            Log().With("ret=%d", KIceSession::kInvalid).Trace("Failed to parse ICE address");
            return ksFail;
        }
        info.Base = info.Address;
        // A related address is optional: an empty host leaves info.Related zeroed, but one that is
        // given and does not parse fails the start.
        if (!c.RelatedAddress.Host.empty() &&
            !ToSockAddr(c.RelatedAddress.Host, c.RelatedAddress.Port, info.Related)) {
            Log().With("ret=%d", KIceSession::kInvalid).Trace("Failed to parse ICE relay address");
            return ksFail;
        }
        table.push_back(info);
    }
    int ret = Session->CreateCheckList(RemoteUfrag.c_str(), RemotePassword.c_str(), table);
    if (ret != KIceSession::kSuccess) {
        Log().With("ret=%d", ret).Notice("Failed to create ICE check list");
        return ksFail;
    }
    ret = Session->StartCheck();
    if (ret != KIceSession::kSuccess) {
        Log().With("ret=%d", ret).Notice("Failed to start ICE check");
        return ksFail;
    }
    Started = true;
    Log().Trace("ICE started");
    return ksSuccess;
}

// Candidates only collect here until Start takes them over. Those beyond the limit are dropped
// without a log line.
void KGwIce::AddRemoteCandidate(const KIceCandidate& candidate) {
    // A remote SDP names its candidates by IP literal; a host name is never
    // resolved (RFC 5245 15.1 allows only addresses).
    if (ProposedRemoteCandidates.size() >= kMaxProposedRemoteCandidates ||
        !KIPCommon::IsIP(candidate.Address.Host))
        return;
    ProposedRemoteCandidates.push_back(candidate);
    ProposedRemoteCandidates.back().Id = -1;
}

void KGwIce::CopyProposedRemoteCandidates() {
    RemoteCandidates = std::move(ProposedRemoteCandidates);
    // A moved-from container need not be empty, and Start decides by
    // ProposedRemoteCandidates.empty() whether the peer sent anything new.
    ProposedRemoteCandidates.clear();
}

// The reverse of CopyProposedRemoteCandidates: the candidates in use are staged again, replacing
// whatever was staged, so the next Start builds a check list from them.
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
    // Id is signed and -1 means no index. Without the first test, -1 would turn into 0xFFFFFFFF
    // and could match such an id.
    for (const KIceCandidate& c : LocalCandidates)
        if (c.Id >= 0 && uint32_t(c.Id) == id)
            return &c;
    return nullptr;
}

int KGwIce::GetLocalAddress(KIceComponentType component, KGwAddress& address, KGwAddress& baseAddress) {
    std::shared_lock hold(KGwPJManager::Instance().RegistryLock());
    std::lock_guard engine(engineLock);
    if (!Session) {
        Log()
            .With("component=%d", int(component))
            .Notice("Invalid ICE session in %s", "GetLocalAddress");
        return ksFail;
    }
    if (ComponentCount < component) {
        Log()
            .With("component=%d, component_count=%d", int(component), int(ComponentCount))
            .Notice("Invalid component count in %s", "GetLocalAddress");
        return ksFail;
    }
    // The session keeps the count it was created with, so the component is checked against that as
    // well as against ComponentCount.
    if (component > Session->Components())
        return ksFail;
    // DefaultCandidate returns the session's index, the same number AddLocalCandidate stored as
    // Id. address and baseAddress are written only on success.
    const int index = Session->DefaultCandidate(component);
    if (index < 0) {
        Log()
            .With("component=%d, ret=%d", int(component), KIceSession::kInvalid)
            .Notice("Failed to get default ICE candidate");
        return ksFail;
    }
    const KIceCandidate* found = GetLocalCandidate(uint32_t(index));
    if (!found) {
        Log().With("component=%d", int(component)).Notice("Failed to get ICE candidate");
        return ksFail;
    }
    if (found->Address.Host.empty() || found->BaseAddress.Host.empty())
        return ksFail;
    address = found->Address;
    baseAddress = found->BaseAddress;
    return ksSuccess;
}

void KGwIce::IceMessageReceived(const rozozi::kstring& host, uint16_t port, bool rtcp, const uint8_t* data,
                                uint16_t length) {
    // engineLock alone protects Session here: the destructor, Init and Start also hold it whenever
    // they create or reset the session. A packet that arrives before Init or after a failed
    // restart is dropped.
    std::lock_guard engine(engineLock);
    if (!Session)
        return;
    const uint32_t component = rtcp ? ICE_COMPONENT_RTCP : ICE_COMPONENT_RTP;
    if (ComponentCount < component)
        return;
    sockaddr_storage from{};
    if (!ToSockAddr(host, port, from)) {
        Log()
            .With("component=%d, ret=%d", int(component), KIceSession::kInvalid)
            .Trace("Failed to parse ICE source address");
        return;
    }
    const int ret = Session->OnRxPacket(component, component, data, length, from);
    if (ret != KIceSession::kSuccess)
        Log()
            .With("component=%d, ret=%d", int(component), ret)
            .Notice("Failed to receive ICE message");
}

// Called by the session to send a check or a response. The packet goes out through the media
// object, and the component decides whether it is marked STUN_RTP or STUN_RTCP. Without media it
// is dropped.
void KGwIce::OnIceTxPacket(uint32_t component, const uint8_t* bytes, size_t length, const sockaddr_storage& to) {
    KGwAddress destination;
    if (!Media || !FromSockAddr(to, destination))
        return;
    Media->OnIceSendMsg(destination.Host, destination.Port, component == ICE_COMPONENT_RTCP ? STUN_RTCP : STUN_RTP,
                        bytes, length);
}

void KGwIce::OnIceComplete(uint32_t id, int status, uint32_t run) {
    KCompletionQueue& queue = KCompletionQueue::Get();
    // This is the only lock taken, so a caller may already hold the registry, media or engine
    // lock.
    std::lock_guard hold(queue.lock);
    queue.entries.push_back({id, status, run});
    queue.changed.notify_all();
}

void KGwIce::StartCompletionThread() {
    KCompletionQueue& queue = KCompletionQueue::Get();
    std::lock_guard hold(queue.lock);
    // A second call does nothing. stopping is reset below so that the thread can be started again
    // after StopCompletionThread; the new thread waits for this lock before it reads the flags.
    if (queue.running)
        return;
    queue.running = true;
    queue.stopping = false;
    queue.thread = std::thread(&KGwIce::OnCompleteThread);
}

void KGwIce::StopCompletionThread() {
    KCompletionQueue& queue = KCompletionQueue::Get();
    {
        std::lock_guard hold(queue.lock);
        if (!queue.running)
            return;
        queue.stopping = true;
        queue.changed.notify_all();
    }
    // Joined without the lock, because the thread needs it to see stopping and leave. running
    // stays true until then, so StartCompletionThread cannot assign over a thread that is still
    // joinable, which would end the program. This must not be called from the completion thread
    // itself, which cannot join itself.
    queue.thread.join();
    std::lock_guard hold(queue.lock);
    queue.running = false;
    queue.entries.clear();
}

bool KGwIce::WaitCompletionsIdle(uint32_t timeoutMs) {
    KCompletionQueue& queue = KCompletionQueue::Get();
    std::unique_lock hold(queue.lock);
    // Returns false if work is still queued or running when the time is up. A timeout of 0 just
    // tests the state.
    return queue.changed.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                                  [&] { return queue.entries.empty() && !queue.busy; });
}

void KGwIce::OnCompleteThread() {
    GwLog().Notice("ICE completion thread started");
    KCompletionQueue& queue = KCompletionQueue::Get();
    for (;;) {
        OnCompleteParams entry{};
        {
            std::unique_lock hold(queue.lock);
            queue.changed.wait(hold, [&] { return queue.stopping || !queue.entries.empty(); });
            // Stopping wins over waiting entries; StopCompletionThread discards what is left.
            if (queue.stopping)
                return;
            entry = queue.entries.front();
            queue.entries.pop_front();
            // Set under the same lock as the pop, so WaitCompletionsIdle cannot see an empty list
            // and no work while this entry is about to run. The lock is then released, so sessions
            // can go on queueing during RunCompletion.
            queue.busy = true;
        }
        RunCompletion(entry.Id, entry.Status, entry.Run);
        std::lock_guard hold(queue.lock);
        queue.busy = false;
        queue.changed.notify_all();
    }
}

void KGwIce::RunCompletion(uint32_t id, int status, uint32_t run) {
    KGwPJManager& host = KGwPJManager::Instance();
    // Keeps the object from being destroyed or restarted while it is used below, since both take
    // this lock for writing.
    std::shared_lock hold(host.RegistryLock());
    KGwIce* ice = host.FindIce(id);
    if (!ice || ice->Run != run)
        return;  // the session is gone, or restarted since
    ice->Log().With("status=%d", status).Trace("OnIceComplete negotiation");
    if (!ice->Started) {
        ice->Log().Trace("ICE not started");
        return;
    }
    if (!ice->Media)
        return;
    rozozi::KContextMutex media(ice->Media->MediaLock);
    bool success = false;
    if (status != 0) {
        ice->Log().With("status=%d", status).Notice("Failed to negotiate ICE stream transport");
    } else {
        // The engine lock covers only the reading of the valid pairs and is released before the
        // media is told. A nonzero status skips that step and reports failure.
        std::lock_guard engine(ice->engineLock);
        success = ice->OnNegotiationComplete();
    }
    ice->Media->OnIceCompleted(success, false);
}

namespace {

// Whatever IsIPv6 does not accept counts as version 4, an empty host included.
uint8_t IpVersion(const rozozi::kstring& host) { return KIPCommon::IsIPv6(host) ? 6 : 4; }

// The local address as the media server binds it: with the interface's
// name when BindToDevice is set, and an IPv6 address with its scope id.
void LocalAddressOfInterface(rozozi::kstring& address, rozozi::kstring& interfaceName) {
    KGwInterfaceAddress found;
    // Without a matching interface the address stays as it was and the interface name is empty.
    if (!KGwManager::Instance()->GetLocalAddress(address, found)) {
        interfaceName.clear();
        return;
    }
    if (VoIPValues()->BindToDevice)
        interfaceName = found.InterfaceName;
    if (KIPCommon::IsIPv6(address)) {
        // A scope id of 3 appends "%3". The percent sign, ten digits at most and the terminating
        // zero need 12 bytes.
        char scope[16];
        snprintf(scope, sizeof scope, "%%%u", found.ScopeId);
        address += scope;
    }
}

}  // namespace

// Copies the valid pair of each component into the media's prepared message. RunCompletion calls
// it with the registry, media and engine locks held. Component 1 carries RTP or T.38 and must have
// a pair; component 2 is RTCP and may go without. On a false return the message may already be
// partly filled.
bool KGwIce::OnNegotiationComplete() {
    Log().Trace("OnNegotiationComplete");
    if (!Media) {
        Log().Notice("Failed to get SDP media on negotiation complete");
        return false;
    }
    if (ComponentCount == 0)
        return true;
    KVoipMediaStartMsg& msg = Media->PreparedMessage;
    const bool t38 = Media->MediaProfile == kMediaProfileT38;
    const bool muxed = Media->LocalRtcpMux && Media->RemoteRtcpMux;
    // Clears the remote RTCP address. When both sides multiplex, RTCP shares the RTP port and
    // stays enabled; otherwise it is switched off, with a log line unless the media is T.38, which
    // uses no RTCP.
    auto missingRtcp = [&] {
        if (!muxed) {
            Media->RtcpEnabled = false;
            if (!t38)
                Log().With("component=%d", 2).Notice("ICE didn't negociate RTCP");
        }
        msg.rtp.remote_rtcp_addr.clear();
        msg.rtp.remote_rtcp_port = 0;
        msg.rtp.remote_rtcp_ip_version = kIpVersionNone;
    };
    for (uint32_t c = 1; c <= ComponentCount; ++c) {
        KIceCandidateInfo localInfo, remoteInfo;
        const bool valid = Session && Session->ValidPair(c, localInfo, remoteInfo);
        // A T.38 stream ignores a pair for component 2 even if one was found.
        if (!valid || (c == 2 && t38)) {
            if (c == 1) {
                Log().With("component=%d", int(c)).Notice("Failed to get ICE valid pair");
                return false;
            }
            missingRtcp();
            continue;
        }
        if (c == 2 && !Media->RtcpEnabled) {
            missingRtcp();
            continue;
        }
        if (c == 2 && muxed) {
            missingRtcp();
            continue;
        }
        KIceCandidate l, r;
        if (!CreateCandidate(localInfo, l) || !CreateCandidate(remoteInfo, r)) {
            Log().With("component=%d", int(c)).Notice("Failed to get local or remote candidate");
            return false;
        }
        Log()
            .With(
                "local [foundation=%s, component=%d, transport=%s, priority=%d, address=%s:%d, "
                "relay=%s:%d, type=%d], remote [foundation=%s, component=%d, transport=%s, "
                "priority=%d, address=%s:%d, relay=%s:%d, type=%d]",
                l.Foundation.c_str(), int(l.ComponentId), l.Transport.c_str(), int(l.Priority),
                l.Address.Host.c_str(), l.Address.Port, l.RelatedAddress.Host.c_str(),
                l.RelatedAddress.Port, int(l.Type), r.Foundation.c_str(), int(r.ComponentId),
                r.Transport.c_str(), int(r.Priority), r.Address.Host.c_str(), r.Address.Port,
                r.RelatedAddress.Host.c_str(), r.RelatedAddress.Port, int(r.Type))
            .Trace("Selected candidate");
        // The base is taken, not the candidate's address: for a server reflexive candidate that
        // address is the mapped one, which no local interface owns, so the media server could not
        // bind it.
        rozozi::kstring localHost = l.BaseAddress.Host, interfaceName;
        // Both versions are read before LocalAddressOfInterface, which may append the scope id to
        // localHost.
        const uint8_t localVersion = IpVersion(localHost), remoteVersion = IpVersion(r.Address.Host);
        LocalAddressOfInterface(localHost, interfaceName);
        if (c == 1 && t38) {
            msg.t38.local_addr = localHost;
            msg.t38.local_port = l.BaseAddress.Port;
            msg.t38.local_ip_version = localVersion;
            msg.t38.local_iface_addr = interfaceName;
            msg.t38.remote_addr = r.Address.Host;
            msg.t38.remote_port = r.Address.Port;
            msg.t38.remote_ip_version = remoteVersion;
        } else if (c == 1 && msg.kind == KVoipMediaStartMsg::Rtp) {
            if (msg.rtp.profile == 1)
                msg.rtp.profile = 0;
            msg.rtp.local_rtp_addr = localHost;
            msg.rtp.local_rtp_port = l.BaseAddress.Port;
            msg.rtp.local_rtp_ip_version = localVersion;
            msg.rtp.local_rtp_iface_addr = interfaceName;
            msg.rtp.remote_rtp_addr = r.Address.Host;
            msg.rtp.remote_rtp_port = r.Address.Port;
            msg.rtp.remote_rtp_ip_version = remoteVersion;
        } else if (c == 1) {
            Log().With("media=%d", int(msg.kind)).Notice("Invalid media type for RTP component");
            return false;
        } else {
            if (msg.rtp.profile == 1)
                msg.rtp.profile = 0;
            msg.rtp.local_rtcp_addr = localHost;
            msg.rtp.local_rtcp_port = l.BaseAddress.Port;
            msg.rtp.local_rtcp_ip_version = localVersion;
            msg.rtp.local_rtcp_iface_addr = interfaceName;
            msg.rtp.remote_rtcp_addr = r.Address.Host;
            msg.rtp.remote_rtcp_port = r.Address.Port;
            msg.rtp.remote_rtcp_ip_version = remoteVersion;
        }
        // A version 4 local address cannot reach a version 6 peer, so such a pair fails the whole
        // negotiation, for RTCP as well as for the main stream.
        if (localVersion != remoteVersion) {
            Log().Notice("Local and remote %s IP family are incompatible", c == 2 ? "RTCP"
                                                                           : t38  ? "T.38"
                                                                                  : "RTP");
            return false;
        }
    }
    return true;
}

// 0xFFFFFFFF stands for an object that has no call.
uint32_t KGwIce::GetUniqueCallId() const { return Call ? Call->UniqueCallId : 0xFFFFFFFF; }

// Lines carry the call's context if there is a call, and the ice id in either case, so streams of
// one call can be told apart.
KLogContext KGwIce::Log() const {
    return (Call ? Call->Log : CallIdLog(-1)).With("ice=%u", Id);
}

}  // namespace voip
