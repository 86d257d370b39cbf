#include "gw/KGwCall.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/TimerManager.h"
#include "gw/KGwIndex.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"
#include "gw/KGwUserAgent.h"

namespace voip {

namespace {

struct KTimerRecord {
    uint32_t kind;
    uint32_t uniqueCallId;
    unsigned timerId;  // the call's timer of that kind while this one runs
};

constexpr unsigned kTimerDurations[kCallTimerCount] = {1500, 30000, 60000, 5000};

// Unique call id to call. Ids are unique but for the wrap-around after 2^31
// calls; a later call with a reused id never hides the living one.
struct KCallRegistry {
    std::mutex lock;
    KGwIndex<uint32_t, KGwCall> calls;

    static KCallRegistry& Get() {
        // Never destroyed: threads of the gateway may still look a call up
        // while the process exits.
        static KCallRegistry& registry = *new KCallRegistry;
        return registry;
    }
};

// Local party (user, host, port) to its calls by (user-agent id, call id):
// the lookups by local address go straight to the calls of that party.
struct KPartyRegistry {
    using Key = std::tuple<rozozi::kstring, rozozi::kstring, uint16_t>;
    using Calls = std::map<std::pair<uint32_t, uint16_t>, KGwCall*>;
    std::mutex lock;
    std::map<Key, Calls> parties;

    static KPartyRegistry& Get() {
        // Never destroyed: threads of the gateway may still look a call up
        // while the process exits.
        static KPartyRegistry& registry = *new KPartyRegistry;
        return registry;
    }
    static Key KeyOf(const KGwAddress& party) { return {party.User, party.Host, party.Port}; }
};

uint32_t UserAgentKey(const KGwCall& call) {
    return call.UserAgent ? call.UserAgent->Id : KGwCall::kAnyUserAgent;
}

}  // namespace

uint32_t KGwCall::GetNextUniqueCallId() {
    int32_t id = NEXT_UNIQUE_CALL_ID;
    NEXT_UNIQUE_CALL_ID = id == INT32_MAX ? 0 : id + 1;
    return static_cast<uint32_t>(id);
}

unsigned KGwCall::TimerDuration(unsigned kind) {
    return kind < kCallTimerCount ? kTimerDurations[kind] : 0;
}

KGwCall::KGwCall(uint16_t connId, KGwUserAgent* userAgent, KGwProfile* profile)
    : UniqueCallId(GetNextUniqueCallId()),
      ConnId(connId),
      UserAgent(userAgent),
      Profile(profile),
      Log(CallIdLog(int(UniqueCallId))),
      UaLog(UaCallLog(userAgent ? int(userAgent->Id) : -1, int(UniqueCallId))),
      ProfileLog(ProfileCallLog(profile ? int(profile->Id) : -1, int(UniqueCallId))) {
    KCallRegistry& registry = KCallRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.calls.Insert(UniqueCallId, this);
}

KGwCall::~KGwCall() {
    UnfileLocalParty();
    {
        KCallRegistry& registry = KCallRegistry::Get();
        std::lock_guard<std::mutex> hold(registry.lock);
        if (registry.calls.Find(UniqueCallId) == this)
            registry.calls.Erase(UniqueCallId);
    }
    // The STUN-for-SIP session is shared between calls and owned by its
    // registry; the call only lets go of it.
    if (StunSip)
        RemoveStunSip(StunSip, UniqueCallId);
    StunSip = nullptr;
    for (unsigned kind = 0; kind < kCallTimerCount; ++kind)
        if (Timers[kind] != TimerManager::INVALID_TIMER_ID)
            StopTimer(static_cast<KCallTimer>(kind));
    Sdp.reset();
}

KGwCall* KGwCall::Find(uint32_t uniqueCallId) {
    KCallRegistry& registry = KCallRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    return registry.calls.Find(uniqueCallId);
}

void KGwCall::SetLocalParty(const KGwAddress& party) {
    UnfileLocalParty();
    localParty = party;
    KPartyRegistry& registry = KPartyRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.parties[KPartyRegistry::KeyOf(localParty)][{UserAgentKey(*this), ConnId}] = this;
    partyFiled = true;
}

void KGwCall::TakeRouteOf(const KGwCall& other) {
    SetLocalParty(other.LocalParty());
    ExternalAddress = other.ExternalAddress;
    LocalAddress = other.LocalAddress;
    Transport = other.Transport;
    MaxForwards = other.MaxForwards;
    ProxyAddress = other.ProxyAddress;
    Interconnection = other.Interconnection;
}

void KGwCall::UnfileLocalParty() {
    if (!partyFiled)
        return;
    partyFiled = false;
    KPartyRegistry& registry = KPartyRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto party = registry.parties.find(KPartyRegistry::KeyOf(localParty));
    if (party == registry.parties.end())
        return;
    auto filed = party->second.find({UserAgentKey(*this), ConnId});
    // A call filed later under the same ids keeps its entry.
    if (filed != party->second.end() && filed->second == this)
        party->second.erase(filed);
    if (party->second.empty())
        registry.parties.erase(party);
}

KGwCall* KGwCall::FindByLocalParty(const rozozi::kstring& user, const rozozi::kstring& host,
                                   uint16_t port, uint32_t userAgent,
                                   bool (*accept)(const KGwCall&)) {
    KPartyRegistry& registry = KPartyRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    auto party = registry.parties.find({user, host, port});
    if (party == registry.parties.end())
        return nullptr;
    const KPartyRegistry::Calls& calls = party->second;
    auto at = userAgent == kAnyUserAgent ? calls.begin() : calls.lower_bound({userAgent, 0});
    while (at != calls.end() && (userAgent == kAnyUserAgent || at->first.first == userAgent)) {
        if (!accept || accept(*at->second))
            return at->second;
        // Only the first call of a user agent counts: go on with the next one.
        at = calls.lower_bound({at->first.first + 1, 0});
    }
    return nullptr;
}

bool KGwCall::SetIsupOut(const std::vector<uint8_t>& body, const rozozi::kstring& parameters) {
    if (body.size() > IsupSize)
        return false;
    std::copy(body.begin(), body.end(), IsupOut.begin());
    IsupOutLength = static_cast<uint16_t>(body.size());
    IsupOutVersion = parameters;
    return true;
}

void KGwCall::StartTimer(KCallTimer kind) {
    unsigned duration = TimerDuration(kind);
    if (duration == 0)
        return;
    if (Timers[kind] != TimerManager::INVALID_TIMER_ID)
        StopTimer(kind);
    auto* record = new KTimerRecord{kind, UniqueCallId, TimerManager::INVALID_TIMER_ID};
    // The callback takes the manager lock, which the starter holds: it
    // reads the id only once it is written.
    record->timerId = Timers[kind] =
        TimerManager::instance()->startTimer(duration, record, &KGwCall::TimerCallback);
    if (Timers[kind] == TimerManager::INVALID_TIMER_ID)
        delete record;
    GwLog().Trace("StartTimer (timer=%d [%dms], callid=%d)", kind, duration, UniqueCallId);
}

void KGwCall::StopTimer(KCallTimer kind) {
    if (kind >= kCallTimerCount)
        return;
    delete static_cast<KTimerRecord*>(TimerManager::instance()->stopTimer(Timers[kind]));
    Timers[kind] = TimerManager::INVALID_TIMER_ID;
    GwLog().Trace("StopTimer (timer=%d, callid=%d)", kind, UniqueCallId);
}

void KGwCall::TimerCallback(void* argument) {
    std::unique_ptr<KTimerRecord> record(static_cast<KTimerRecord*>(argument));
    KGwManager& manager = *KGwManager::Instance();
    rozozi::KContextMutex hold(manager.ManagerLock);
    KGwCall* call = manager.GetCallByUniqueCallId(record->uniqueCallId);
    if (!call) {
        GwLog().Notice("TimerCallback - Invalid callid (timer=%d, callid=%d)", record->kind,
                       record->uniqueCallId);
        return;
    }
    // Stopped (and perhaps started again) while this callback waited for
    // the lock: it is not the call's timer any more.
    if (call->Timers[record->kind] != record->timerId) {
        GwLog().Trace("TimerCallback - Stopped timer (timer=%d, callid=%d)", record->kind,
                      call->UniqueCallId);
        return;
    }
    GwLog().Trace("TimerCallback (timer=%d, callid=%d)", record->kind, call->UniqueCallId);
    call->Timers[record->kind] = TimerManager::INVALID_TIMER_ID;
    manager.OnCallTimer(*call, static_cast<KCallTimer>(record->kind));
}

}  // namespace voip
