#include "gw/KGwCall.h"

#include <algorithm>
#include <mutex>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/TimerManager.h"
#include "gw/KGwIndex.h"
#include "gw/KGwLog.h"
#include "gw/KGwManager.h"
#include "gw/KGwSdp.h"
#include "gw/KGwStun.h"

namespace voip {

namespace {

struct KTimerRecord {
    uint32_t kind;
    uint32_t uniqueCallId;
};

constexpr unsigned kTimerDurations[kCallTimerCount] = {1500, 30000, 60000, 5000};

// Unique call id to call. Ids are unique but for the wrap-around after 2^31
// calls; a later call with a reused id never hides the living one.
struct KCallRegistry {
    std::mutex lock;
    KGwIndex<uint32_t, KGwCall> calls;

    static KCallRegistry& Get() {
        static KCallRegistry registry;
        return registry;
    }
};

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
    : UniqueCallId(GetNextUniqueCallId()), ConnId(connId), UserAgent(userAgent), Profile(profile) {
    KCallRegistry& registry = KCallRegistry::Get();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.calls.Insert(UniqueCallId, this);
}

KGwCall::~KGwCall() {
    {
        KCallRegistry& registry = KCallRegistry::Get();
        std::lock_guard<std::mutex> hold(registry.lock);
        if (registry.calls.Find(UniqueCallId) == this)
            registry.calls.Erase(UniqueCallId);
    }
    // The STUN-for-SIP session is shared between calls and owned by its
    // registry; the call only lets go of it.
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
    auto* record = new KTimerRecord{kind, UniqueCallId};
    Timers[kind] = TimerManager::instance()->startTimer(duration, record, &KGwCall::TimerCallback);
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
    GwLog().Trace("TimerCallback (timer=%d, callid=%d)", record->kind, call->UniqueCallId);
    call->Timers[record->kind] = TimerManager::INVALID_TIMER_ID;
    manager.OnCallTimer(*call, static_cast<KCallTimer>(record->kind));
}

}  // namespace voip
