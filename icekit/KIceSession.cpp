/*
 * Runs the connectivity checks of an ICE session, with libnice's STUN code building and reading
 * the messages. Local candidates come first, CreateCheckList pairs them with the peer's, and
 * StartCheck arms a timer that sends checks one at a time. OnRxPacket takes what arrives: requests
 * are answered and queue a triggered check, responses settle the pair that asked. Settled pairs
 * lead to CheckProgress, which nominates, waits or ends the session through Finish. Pairs, the
 * triggered queue and timers refer to entries by index, so order in the vectors matters. Time
 * comes from the injected clock and the timers' due values.
 */
#include "icekit/KIceSession.h"

#include <stun/usages/ice.h>
#include <sys/random.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace icekit {

namespace {

// The type fills the top byte of a candidate's priority, so it outweighs the local preference:
// direct paths are tried before relayed ones.
uint32_t TypePreference(KIceCandidateType type) {
    switch (type) {
    case KIceCandidateType::Host: return 126;
    case KIceCandidateType::PeerReflexive: return 110;
    case KIceCandidateType::ServerReflexive: return 100;
    case KIceCandidateType::Relayed: return 0;
    }
    return 0;
}

// Addresses are let in only through this check, because the code behind it casts the storage to an
// IPv4 or IPv6 structure.
bool IpFamily(const sockaddr_storage& a) { return a.ss_family == AF_INET || a.ss_family == AF_INET6; }

// Takes anything that is not IPv6 for IPv4, so the family must have been checked before.
socklen_t Length(const sockaddr_storage& a) {
    return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// The id is binary and may contain zero bytes, so the string is built with an explicit length. It
// serves as the key of the answer cache.
std::string TransactionKey(const StunMessage& msg) {
    StunTransactionId id;
    stun_message_id(&msg, id);
    return std::string(reinterpret_cast<const char*>(id), sizeof(id));
}

}  // namespace

KIceSession::KIceSession(KTimerHeap& timers, Clock clock, bool controlling, uint32_t components,
                         std::string localUfrag, std::string localPassword, Callbacks callbacks,
                         KIceOptions options, std::recursive_mutex* guard)
    : timers(timers), clock(std::move(clock)), guard(guard), controlling(controlling),
      components(components), localUfrag(std::move(localUfrag)),
      localPassword(std::move(localPassword)), callbacks(std::move(callbacks)), options(options) {
    // Short-term credentials make libnice demand a user name and MESSAGE-INTEGRITY on requests and
    // ask Validate for the password. The fingerprint helps to tell STUN from other traffic on the
    // same port.
    stun_agent_init(&agent, STUN_ALL_KNOWN_ATTRIBUTES, STUN_COMPATIBILITY_RFC5389,
                    StunAgentUsageFlags(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                        STUN_AGENT_USAGE_USE_FINGERPRINT |
                                        STUN_AGENT_USAGE_ADD_SOFTWARE));
    stun_agent_set_software(&agent, kSoftware);
    // RFC 5245 7.1.2.2: the tie-breaker settles a role conflict; it must
    // not be guessable.
    while (getrandom(&tieBreaker, sizeof tieBreaker, 0) != ssize_t(sizeof tieBreaker)) {
    }
}

KIceSession::~KIceSession() {
    // The timers' work captures this object, so none may stay in the heap after it is gone.
    timers.Cancel(paceTimer);
    timers.Cancel(nominationTimer);
    for (Pair& p : pairs)
        timers.Cancel(p.Timer);
    for (auto& [key, handle] : cacheTimers)
        timers.Cancel(handle);
}

// Wraps the work of a timer so that it runs under the owner's lock when one was given. The lock is
// taken when the timer fires, not here, and is recursive, so work may enter locked code of the
// same owner again.
KTimerHeap::Handle KIceSession::Schedule(uint64_t dueMs, std::function<void(uint64_t)> work) {
    return timers.Schedule(dueMs, [this, work = std::move(work)](uint64_t due) {
        if (!guard) {
            work(due);
            return;
        }
        std::lock_guard hold(*guard);
        work(due);
    });
}

uint32_t KIceSession::Priority(KIceCandidateType type, uint32_t localPreference, uint32_t component) {
    // The masks keep each part in its own bits. A host candidate with preference 65535 for
    // component 1 gets (126 << 24) + (65535 << 8) + 255 = 2130706431, and component 2 gets one
    // less.
    return (TypePreference(type) << 24) + ((localPreference & 0xFFFF) << 8) + (256 - (component & 0xFF));
}

// Candidates of the same type and IP address must share a foundation, so the port is left out. The
// letter is picked by the enum's numeric value, which ties the order of the table to the order of
// the enum.
std::string KIceSession::Foundation(KIceCandidateType type, const sockaddr_storage& address) {
    static const char kType[] = {'H', 'S', 'R', 'P'};
    char text[48];
    if (address.ss_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address);
        // Folds the four 32-bit words of the address into one with XOR to keep the text short:
        // words 1, 0, 0 and 2 give 3. Different addresses can therefore end in the same text.
        uint32_t folded = 0;
        for (int i = 0; i < 16; i += 4)
            folded ^= uint32_t(in6->sin6_addr.s6_addr[i]) << 24 | uint32_t(in6->sin6_addr.s6_addr[i + 1]) << 16 |
                      uint32_t(in6->sin6_addr.s6_addr[i + 2]) << 8 | in6->sin6_addr.s6_addr[i + 3];
        snprintf(text, sizeof text, "%c%x", kType[uint32_t(type) & 3], folded);
    } else {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(&address);
        snprintf(text, sizeof text, "%c%x", kType[uint32_t(type) & 3], ntohl(in4->sin_addr.s_addr));
    }
    return text;
}

// Compares family, port and IP address only, since other bytes of the storage may differ for one
// and the same address. Two addresses of any other family count as different.
bool KIceSession::SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET) {
        auto x = reinterpret_cast<const sockaddr_in*>(&a);
        auto y = reinterpret_cast<const sockaddr_in*>(&b);
        return x->sin_port == y->sin_port && x->sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        auto x = reinterpret_cast<const sockaddr_in6*>(&a);
        auto y = reinterpret_cast<const sockaddr_in6*>(&b);
        return x->sin6_port == y->sin6_port &&
               std::memcmp(&x->sin6_addr, &y->sin6_addr, sizeof(in6_addr)) == 0;
    }
    return false;
}

// Returns the index of the new candidate, or -1 when the list is full, the component is outside 1
// to components, or an address is not IP. CreateCheckList pairs only what is here by then. The
// index stays good because candidates are only appended.
int KIceSession::AddLocalCandidate(uint32_t component, uint32_t transportId, KIceCandidateType type,
                                   uint32_t localPreference, const sockaddr_storage& address,
                                   const sockaddr_storage& base, const sockaddr_storage* related) {
    if (local.size() >= kMaxLocalCandidates || component == 0 || component > components ||
        !IpFamily(address) || !IpFamily(base))
        return -1;
    KIceCandidateInfo c;
    c.Type = type;
    c.Component = component;
    c.TransportId = transportId;
    c.LocalPreference = localPreference;
    c.Foundation = Foundation(type, address);
    c.Priority = Priority(type, localPreference, component);
    c.Address = address;
    c.Base = base;
    // Without a related address the base stands in, so the field is filled in either case.
    c.Related = related ? *related : base;
    local.push_back(c);
    return int(local.size() - 1);
}

uint64_t KIceSession::PairPriority(const KIceCandidateInfo& l, const KIceCandidateInfo& r) const {
    // RFC 5245 5.7.2: G the controlling agent's candidate, D the other's.
    const uint64_t g = controlling ? l.Priority : r.Priority;
    const uint64_t d = controlling ? r.Priority : l.Priority;
    // Both agents get the same value because G and D follow the roles, not the sides. With G = 5
    // and D = 3 it is 3 * 2^32 + 10 + 1 = 12884901899. The operands are 64 bits wide, so the shift
    // loses nothing.
    return (std::min(g, d) << 32) + 2 * std::max(g, d) + (g > d ? 1 : 0);
}

int KIceSession::FindPair(size_t localIndex, size_t remoteIndex) const {
    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].Local == localIndex && pairs[i].Remote == remoteIndex)
            return int(i);
    return -1;
}

// Does nothing when the list is full or the pair exists, and does not say so: a caller that needs
// the pair looks it up afterwards. New pairs go to the end, which leaves existing indexes valid.
void KIceSession::AddPair(size_t localIndex, size_t remoteIndex) {
    if (pairs.size() >= kMaxChecks || FindPair(localIndex, remoteIndex) >= 0)
        return;
    Pair p;
    p.Local = localIndex;
    p.Remote = remoteIndex;
    p.Priority = PairPriority(local[localIndex], remote[remoteIndex]);
    pairs.push_back(p);
}

// Returns the first match in the order of adding, or -1 when the component has no such candidate
// of this family. A request that arrives there then stays unanswered.
int KIceSession::HostFor(uint32_t component, int family) const {
    // Checks leave from a base: a host (or relayed) candidate; a server
    // reflexive one shares its base's socket (RFC 5245 5.7.3).
    for (size_t i = 0; i < local.size(); ++i)
        if (local[i].Component == component && local[i].Address.ss_family == family &&
            (local[i].Type == KIceCandidateType::Host || local[i].Type == KIceCandidateType::Relayed))
            return int(i);
    return -1;
}

int KIceSession::CreateCheckList(const std::string& ufrag, const std::string& password,
                                 const std::vector<KIceCandidateInfo>& candidates) {
    // Both refusals come before anything is changed, so a refused call leaves the session as it
    // was.
    if (candidates.size() > kMaxRemoteCandidates)
        return kTooMany;
    if (ufrag.empty() || password.empty())
        return kInvalid;
    remoteUfrag = ufrag;
    remotePassword = password;
    remote.clear();
    // Candidates of a foreign family or component are skipped without an error, so the rest of the
    // peer's list can still be used.
    for (const KIceCandidateInfo& c : candidates)
        if (IpFamily(c.Address) && c.Component >= 1 && c.Component <= components)
            remote.push_back(c);
    for (size_t r = 0; r < remote.size(); ++r)
        for (size_t l = 0; l < local.size(); ++l)
            if ((local[l].Type == KIceCandidateType::Host || local[l].Type == KIceCandidateType::Relayed) &&
                local[l].Component == remote[r].Component &&
                local[l].Address.ss_family == remote[r].Address.ss_family)
                AddPair(l, r);
    // Sorting has to come before the early checks are replayed below: the triggered queue and the
    // check timers hold indexes into this vector, and a later sort would make them point at other
    // pairs.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Pair& a, const Pair& b) { return a.Priority > b.Priority; });
    // Set before the replay; from now on HandleRequest triggers checks directly and no longer
    // stores them.
    listCreated = true;
    // Checks that came before the remote description are answered already;
    // their triggered checks follow now.
    std::vector<EarlyCheck> waiting;
    waiting.swap(early);
    for (const EarlyCheck& e : waiting)
        Triggered(e.Component, e.From, e.Priority, e.UseCandidate);
    // An early check can have added a pair even if no listed candidate matched, so both containers
    // are looked at. The list counts as created in either case, and a pair may still come from a
    // later request.
    return pairs.empty() && triggered.empty() ? kInvalid : kSuccess;
}

int KIceSession::StartCheck() {
    if (!listCreated)
        return kInvalid;
    started = true;
    // The first check is due at once; only the following ones are spaced by PaceMs.
    SchedulePace(clock());
    return kSuccess;
}

void KIceSession::SchedulePace(uint64_t dueMs) {
    // At most one pace timer exists, so callers may ask for one at any time without speeding up
    // the checks.
    if (paceTimer != KTimerHeap::kNone)
        return;
    paceTimer = Schedule(dueMs, [this](uint64_t due) {
        // The handle is cleared before Pace runs, otherwise the timer that Pace asks for would be
        // turned down.
        paceTimer = KTimerHeap::kNone;
        Pace(due);
    });
}

void KIceSession::Pace(uint64_t dueMs) {
    if (!started)
        return;
    // One check per Ta: a triggered one first, else the waiting pair of
    // highest priority (RFC 5245 5.8).
    int next = -1;
    while (!triggered.empty() && next < 0) {
        const size_t t = triggered.front();
        triggered.pop_front();
        // One that got its answer meanwhile is not checked again.
        if (pairs[t].State == PairState::Waiting)
            next = int(t);
    }
    // With nothing triggered, the first waiting pair in list order goes next. Pairs found later
    // stand at the end, but they are put in the triggered queue as well.
    if (next < 0)
        for (size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].State == PairState::Waiting) {
                next = int(i);
                break;
            }
    // The pace stops here when nothing waits. Triggered, HandleResponse and Nominate start it
    // again when they put a pair back to Waiting.
    if (next < 0)
        return;
    SendCheck(size_t(next), dueMs);
    // Counted from the due time and not from the clock, so a late timer adds no drift: with PaceMs
    // 20, checks are due at 1000, 1020 and 1040.
    SchedulePace(dueMs + options.PaceMs);
}

bool KIceSession::SendCheck(size_t index, uint64_t nowMs) {
    Pair& p = pairs[index];
    const KIceCandidateInfo& l = local[p.Local];
    // The peer's part comes first, the mirror image of what Validate expects of incoming requests.
    // The integrity is likewise keyed with the peer's password.
    const std::string username = remoteUfrag + ":" + localUfrag;
    StunMessage msg;
    // PRIORITY: what a peer-reflexive candidate of this base would get.
    const uint32_t priority = Priority(KIceCandidateType::PeerReflexive, l.LocalPreference, l.Component);
    // A pair may be checked again, as for a nomination. The old timer and transaction go first, so
    // that neither a late timeout nor a late answer to the old request is taken for the new one.
    timers.Cancel(p.Timer);
    p.Timer = KTimerHeap::kNone;
    if (p.RequestLength)
        stun_agent_forget_transaction(&agent, p.Transaction);
    // The request is built once and kept in the pair, so retransmissions carry the same bytes and
    // transaction id. A length of zero means that it could not be built.
    p.RequestLength = stun_usage_ice_conncheck_create(
        &agent, &msg, p.Request, sizeof p.Request, reinterpret_cast<const uint8_t*>(username.data()),
        username.size(), reinterpret_cast<const uint8_t*>(remotePassword.data()), remotePassword.size(),
        p.UseCandidate, controlling, priority, tieBreaker, nullptr, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (!p.RequestLength) {
        p.State = PairState::Failed;
        CheckProgress();
        return false;
    }
    stun_message_id(&msg, p.Transaction);
    p.State = PairState::InProgress;
    p.Transmissions = 0;
    // The first transmission takes the same path as the repeats, which keeps counting and timing
    // in one place.
    OnCheckTimer(index, nowMs);
    return true;
}

void KIceSession::OnCheckTimer(size_t index, uint64_t dueMs) {
    Pair& p = pairs[index];
    p.Timer = KTimerHeap::kNone;
    // A pair that was answered or queued again in the meantime is no longer InProgress, and its
    // old request must not be repeated.
    if (p.State != PairState::InProgress)
        return;
    // Reached after the wait that follows the last transmission, so an answer to the last request
    // still had its time.
    if (p.Transmissions >= options.Requests) {
        stun_agent_forget_transaction(&agent, p.Transaction);
        p.RequestLength = 0;
        p.State = PairState::Failed;
        CheckProgress();
        return;
    }
    const uint32_t sent = p.Transmissions++;
    ++checksSent;
    const KIceCandidateInfo& l = local[p.Local];
    callbacks.Send(l.Component, l.TransportId, p.Request, p.RequestLength, remote[p.Remote].Address);
    // RFC 5389 7.2.1: RTO doubling; the last request waited for Rm * RTO.
    const uint64_t wait = p.Transmissions == options.Requests
                              ? uint64_t(options.LastWaitFactor) * options.RtoMs
                              : uint64_t(options.RtoMs) << sent;
    // With RtoMs 100, Requests 3 and LastWaitFactor 16 the waits are 100, 200 and 1600: the
    // request goes out at 0, 100 and 300 ms, and the pair fails at 1900 ms.
    p.Timer = Schedule(dueMs + wait, [this, index](uint64_t due) { OnCheckTimer(index, due); });
}

// Called by libnice to find the password for a message by its user name. The session arrives
// through the untyped last argument, and the password handed back points into the session's own
// string.
bool KIceSession::Validate(StunAgent*, StunMessage*, uint8_t* username, uint16_t usernameLength,
                           uint8_t** password, size_t* passwordLength, void* self) {
    // A request's USERNAME is "our ufrag:their ufrag" (RFC 5245 7.1.2.3).
    auto* session = static_cast<KIceSession*>(self);
    const std::string& ufrag = session->localUfrag;
    // The length is tested first so that the byte after our part can be read. With "abcd" as ours,
    // "abcd:wxyz" passes while "abcd" and "abcdwxyz" do not. The peer's part is not compared, as
    // it may be unknown before CreateCheckList.
    if (usernameLength <= ufrag.size() || std::memcmp(username, ufrag.data(), ufrag.size()) != 0 ||
        username[ufrag.size()] != ':')
        return false;
    *password = reinterpret_cast<uint8_t*>(session->localPassword.data());
    *passwordLength = session->localPassword.size();
    return true;
}

// Returns kNotStun for packets that are no STUN at all, which lets the caller treat them as other
// traffic. Messages that fail authentication or are not Binding get kUnauthorized, and a kind
// other than request or response gets kInvalid.
int KIceSession::OnRxPacket(uint32_t component, uint32_t, const uint8_t* bytes, size_t length,
                            const sockaddr_storage& from) {
    if (component == 0 || component > components || !IpFamily(from))
        return kInvalid;
    StunMessage msg;
    if (stun_message_validate_buffer_length(bytes, length, true) <= 0)
        return kNotStun;
    // libnice hashes and compares the 20 bytes from MESSAGE-INTEGRITY's
    // value whatever the attribute's length says: a shorter one would have
    // it read past the datagram. The HMAC-SHA1 is 20 bytes (RFC 5389 15.4).
    msg.agent = &agent;
    // The message is filled in by hand because the attribute has to be found before
    // stun_agent_validate sees the packet. The cast only suits libnice's field type.
    msg.buffer = const_cast<uint8_t*>(bytes);
    msg.buffer_len = length;
    uint16_t integrity = 0;
    // If the attribute is absent the length is not looked at, and the validation below decides.
    if (stun_message_find(&msg, STUN_ATTRIBUTE_MESSAGE_INTEGRITY, &integrity) && integrity != 20)
        return kUnauthorized;
    const StunValidationStatus status =
        stun_agent_validate(&agent, &msg, bytes, length, &KIceSession::Validate, this);
    // No MESSAGE-INTEGRITY or a wrong one: neither a check nor an answer.
    if (status != STUN_VALIDATION_SUCCESS ||
        !stun_message_has_attribute(&msg, STUN_ATTRIBUTE_MESSAGE_INTEGRITY) ||
        stun_message_get_method(&msg) != STUN_BINDING)
        return status == STUN_VALIDATION_NOT_STUN ? kNotStun : kUnauthorized;
    const uint64_t nowMs = clock();
    const StunClass kind = stun_message_get_class(&msg);
    if (kind == STUN_REQUEST)
        HandleRequest(msg, component, from, nowMs);
    else if (kind == STUN_RESPONSE || kind == STUN_ERROR)
        HandleResponse(msg, from);
    else
        return kInvalid;
    return kSuccess;
}

void KIceSession::HandleRequest(StunMessage& msg, uint32_t component, const sockaddr_storage& from,
                                uint64_t nowMs) {
    // The id ties a retransmission to its first copy, so that a repeated request does not trigger
    // a second check or count twice.
    const std::string key = TransactionKey(msg);
    const int base = HostFor(component, from.ss_family);
    if (base < 0)
        return;
    auto cached = answers.find(key);
    if (cached != answers.end()) {
        // A retransmission: the same answer again, nothing else.
        callbacks.Send(component, local[size_t(base)].TransportId, cached->second.data(),
                       cached->second.size(), from);
        return;
    }
    uint8_t buffer[1280];
    size_t size = sizeof buffer;
    StunMessage reply;
    // libnice may change the role through the pointer. It gets a copy, so the change can be
    // noticed and the pair priorities brought in line with it.
    bool control = controlling;
    const StunUsageIceReturn result = stun_usage_ice_conncheck_create_reply(
        &agent, &msg, &reply, buffer, &size, &from, Length(from), &control, tieBreaker,
        STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (result == STUN_USAGE_ICE_RETURN_ROLE_CONFLICT && control != controlling) {
        // RFC 5245 7.2.1.1: the peer keeps its role, ours changes, and with
        // it the pair priorities.
        controlling = control;
        for (Pair& q : pairs)
            q.Priority = PairPriority(local[q.Local], remote[q.Remote]);
    }
    // A size of zero means that there is no reply, so nothing is sent or remembered.
    if (size > 0) {
        answers[key] = std::vector<uint8_t>(buffer, buffer + size);
        // Each answer is dropped after ResponseCacheMs, which bounds the cache in time. The key is
        // copied into the work because the local one is gone by then.
        cacheTimers[key] = Schedule(nowMs + options.ResponseCacheMs, [this, key](uint64_t) {
            answers.erase(key);
            cacheTimers.erase(key);
        });
        callbacks.Send(component, local[size_t(base)].TransportId, buffer, size, from);
    }
    // An error reply has been sent by now, but such a request must not lead to a check of its own.
    if (result != STUN_USAGE_ICE_RETURN_SUCCESS && result != STUN_USAGE_ICE_RETURN_ROLE_CONFLICT)
        return;
    const uint32_t priority = stun_usage_ice_conncheck_priority(&msg);
    const bool useCandidate = stun_usage_ice_conncheck_use_candidate(&msg);
    // A peer may start checking before its description reaches us. It is answered at once, while
    // the check back waits for CreateCheckList; beyond the limit requests are still answered but
    // no longer remembered.
    if (!listCreated) {
        if (early.size() < kMaxRemoteCandidates)
            early.push_back({component, from, priority, useCandidate});
        return;
    }
    Triggered(component, from, priority, useCandidate);
}

void KIceSession::Triggered(uint32_t component, const sockaddr_storage& from, uint32_t priority,
                            bool useCandidate) {
    const int base = HostFor(component, from.ss_family);
    if (base < 0)
        return;
    // The source as a remote candidate: a known one, else peer reflexive
    // (RFC 5245 7.2.1.3).
    int r = -1;
    for (size_t i = 0; i < remote.size(); ++i)
        if (remote[i].Component == component && SameAddress(remote[i].Address, from))
            r = int(i);
    if (r < 0) {
        if (remote.size() >= kMaxLocalCandidates + kMaxRemoteCandidates)
            return;
        KIceCandidateInfo c;
        c.Type = KIceCandidateType::PeerReflexive;
        c.Component = component;
        // The peer states in PRIORITY what this candidate is worth, so the value is taken over and
        // not computed here.
        c.Priority = priority;
        c.Address = c.Base = c.Related = from;
        c.Foundation = Foundation(c.Type, from);
        remote.push_back(c);
        r = int(remote.size() - 1);
    }
    int index = FindPair(size_t(base), size_t(r));
    if (index < 0) {
        AddPair(size_t(base), size_t(r));
        // AddPair may have refused because the list is full, so the pair is looked up again before
        // it is used.
        index = FindPair(size_t(base), size_t(r));
        if (index < 0)
            return;
    }
    Pair& p = pairs[size_t(index)];
    // Only the controlled agent follows the flag. If the pair is already valid, the nomination
    // counts now; otherwise it is remembered and takes effect in HandleResponse when our own check
    // succeeds.
    if (useCandidate && !controlling) {
        if (p.Valid) {
            p.Nominated = true;
            CheckProgress();
            return;
        }
        p.NominateOnSuccess = true;
    }
    // A finished or running check is enough. A failed pair, in contrast, gets another try, since a
    // request from the peer shows that the path may work now.
    if (p.State == PairState::Succeeded || p.State == PairState::InProgress)
        return;
    p.State = PairState::Waiting;
    triggered.push_back(size_t(index));
    // Before StartCheck the pair just stays in the queue, and the first Pace takes it from there.
    if (started)
        SchedulePace(clock());
}

void KIceSession::HandleResponse(StunMessage& msg, const sockaddr_storage& from) {
    StunTransactionId id;
    stun_message_id(&msg, id);
    int index = -1;
    // Only running checks are compared, so an answer to a pair that was settled or queued again is
    // ignored, though OnRxPacket still reports success.
    for (size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].State == PairState::InProgress && std::memcmp(pairs[i].Transaction, id, sizeof id) == 0)
            index = int(i);
    if (index < 0)
        return;
    Pair& p = pairs[size_t(index)];
    timers.Cancel(p.Timer);
    p.Timer = KTimerHeap::kNone;
    // The length doubles as the mark of an open transaction. Zero keeps the next SendCheck from
    // forgetting one that has already been answered.
    p.RequestLength = 0;
    sockaddr_storage mapped{};
    socklen_t mappedLength = sizeof mapped;
    const StunUsageIceReturn result =
        stun_usage_ice_conncheck_process(&msg, &mapped, &mappedLength, STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
    if (result == STUN_USAGE_ICE_RETURN_ROLE_CONFLICT) {
        // 487: switch roles and check the pair again (RFC 5245 7.1.3.1).
        controlling = !controlling;
        // The formula depends on the role, so each pair's priority is computed again after the
        // switch.
        for (Pair& q : pairs)
            q.Priority = PairPriority(local[q.Local], remote[q.Remote]);
        p.State = PairState::Waiting;
        triggered.push_back(size_t(index));
        SchedulePace(clock());
        return;
    }
    // The answer must come from where the check went (RFC 5245 7.1.3.1).
    if (result != STUN_USAGE_ICE_RETURN_SUCCESS || !SameAddress(from, remote[p.Remote].Address)) {
        p.State = PairState::Failed;
        CheckProgress();
        return;
    }
    // The mapped address names the local candidate of the valid pair; an
    // unknown one is peer reflexive (RFC 5245 7.1.3.2.1).
    const KIceCandidateInfo& l = local[p.Local];
    int valid = -1;
    for (size_t i = 0; i < local.size(); ++i)
        if (local[i].Component == l.Component && SameAddress(local[i].Address, mapped))
            valid = int(i);
    if (valid < 0 && local.size() < kMaxLocalCandidates + kMaxRemoteCandidates) {
        // Copied before the push_back below, which may move the vector and leave l dangling. The
        // copy keeps the base and transport, because the new address is only another view of the
        // same socket.
        KIceCandidateInfo c = l;
        c.Type = KIceCandidateType::PeerReflexive;
        c.Priority = Priority(c.Type, l.LocalPreference, l.Component);
        c.Address = mapped;
        c.Related = l.Address;
        c.Foundation = Foundation(c.Type, mapped);
        local.push_back(c);
        valid = int(local.size() - 1);
    }
    // If the list was full, the pair falls back on the candidate the check was sent from.
    p.ValidLocal = valid < 0 ? int(p.Local) : valid;
    p.State = PairState::Succeeded;
    p.Valid = true;
    // The first flag is set by Nominate on the controlling side, the second by a request with
    // USE-CANDIDATE on the controlled side.
    if (p.UseCandidate || p.NominateOnSuccess)
        p.Nominated = true;
    CheckProgress();
}

void KIceSession::Nominate() {
    // Regular nomination (RFC 5245 8.1.1.1): once every component has a
    // valid pair, its best one is checked again with USE-CANDIDATE.
    nominating = true;
    for (uint32_t c = 1; c <= components; ++c) {
        int best = -1;
        for (size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].Valid && local[pairs[i].Local].Component == c &&
                (best < 0 || pairs[i].Priority > pairs[size_t(best)].Priority))
                best = int(i);
        if (best < 0)
            continue;
        Pair& p = pairs[size_t(best)];
        p.UseCandidate = true;
        // A pair that has already succeeded is put back to Waiting, because Pace skips any other
        // state. Valid stays set meanwhile.
        p.State = PairState::Waiting;
        // Put in front so that nominations do not wait behind ordinary triggered checks.
        triggered.push_front(size_t(best));
    }
    SchedulePace(clock());
}

// Called whenever a pair is settled or nominated. It judges each component by its pairs and then
// picks at most one step, and after completion it does nothing.
void KIceSession::CheckProgress() {
    if (completed)
        return;
    bool allValid = true, allNominated = true, pending = false;
    for (uint32_t c = 1; c <= components; ++c) {
        bool valid = false, nominated = false, checked = false;
        for (const Pair& p : pairs) {
            if (local[p.Local].Component != c)
                continue;
            checked = true;
            valid |= p.Valid;
            // A nomination counts only on a valid pair; one that is merely announced cannot finish
            // the session.
            nominated |= p.Valid && p.Nominated;
        }
        // A component the peer gave no candidate for (RTCP on the RTP port,
        // RFC 5761) has nothing to wait for; the first one always has.
        if (!checked && c > 1)
            continue;
        // Each component that counts must pass. With two components and candidates from the peer
        // for the first only, the second is skipped and the first decides alone.
        allValid &= valid;
        allNominated &= nominated;
    }
    for (const Pair& p : pairs)
        pending |= p.State == PairState::Waiting || p.State == PairState::InProgress;
    // Tested first, so success wins even while other checks are still running.
    if (allNominated) {
        Finish(kSuccess);
        return;
    }
    // The nominating flag makes this happen once; the result of the nomination check comes back
    // through this method.
    if (controlling && allValid && !nominating) {
        Nominate();
        return;
    }
    if (!controlling && allValid && nominationTimer == KTimerHeap::kNone) {
        // The controlled agent takes its valid pairs if no nomination comes.
        nominationTimer = Schedule(clock() + options.NominationWaitMs, [this](uint64_t) {
            nominationTimer = KTimerHeap::kNone;
            if (!completed)
                Finish(kSuccess);
        });
    }
    // Failure needs proof that nothing can still change: no check waits or runs. Before StartCheck
    // an unfinished list is no failure. The controlled agent with valid pairs does not fail here
    // either, as its timer will end the wait.
    if (!pending && !allValid && started)
        Finish(kFailed);
    else if (!pending && controlling && nominating && !allNominated)
        Finish(kFailed);
}

void KIceSession::Finish(int status) {
    if (completed)
        return;
    // Set before the callback, so that a callback which comes back into the session cannot
    // complete it twice. Requests that arrive later are still answered, since OnRxPacket does not
    // look at this flag.
    completed = true;
    timers.Cancel(nominationTimer);
    nominationTimer = KTimerHeap::kNone;
    if (callbacks.Complete)
        callbacks.Complete(status);
}

// Ranks the types in the opposite order to TypePreference: a relayed address is the one most
// likely to be reached by any peer. Peer-reflexive candidates are passed over, and within a type
// the higher priority wins. Returns -1 when the component has none.
int KIceSession::DefaultCandidate(uint32_t component) const {
    int best = -1;
    auto rank = [](KIceCandidateType t) {
        switch (t) {
        case KIceCandidateType::Relayed: return 3;
        case KIceCandidateType::ServerReflexive: return 2;
        case KIceCandidateType::Host: return 1;
        default: return 0;
        }
    };
    for (size_t i = 0; i < local.size(); ++i) {
        const KIceCandidateInfo& c = local[i];
        if (c.Component != component || rank(c.Type) == 0)
            continue;
        if (best < 0 || rank(c.Type) > rank(local[size_t(best)].Type) ||
            (rank(c.Type) == rank(local[size_t(best)].Type) && c.Priority > local[size_t(best)].Priority))
            best = int(i);
    }
    return best;
}

// Gives the pair to send media on. On false the two outputs are left untouched.
bool KIceSession::ValidPair(uint32_t component, KIceCandidateInfo& localOut,
                            KIceCandidateInfo& remoteOut) const {
    const Pair* best = nullptr;
    for (const Pair& p : pairs) {
        if (!p.Valid || local[p.Local].Component != component)
            continue;
        // Nomination comes before priority: a nominated pair of priority 5 beats one of priority 9
        // that is not. Priority decides only between pairs of equal standing.
        if (!best || (p.Nominated && !best->Nominated) ||
            (p.Nominated == best->Nominated && p.Priority > best->Priority))
            best = &p;
    }
    if (!best)
        return false;
    // Prefers the candidate that the peer's answer revealed over the one the check was sent from;
    // behind a NAT the two differ in address.
    localOut = local[size_t(best->ValidLocal >= 0 ? best->ValidLocal : int(best->Local))];
    remoteOut = remote[best->Remote];
    return true;
}

}  // namespace icekit
