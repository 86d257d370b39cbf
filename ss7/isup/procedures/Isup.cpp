#include "ss7/isup/procedures/Isup.h"

#include "ROzozi/KClock.h"
#include "ROzozi/TimerManager.h"
#include "ss7/KNameTable.h"
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"

namespace {

const KNameRow kGroupTimerNames[] = {
    {isupcgResume, "Resume"},
    {isupcgPause, "Pause"},
    {isupcg_timer_count, "isupcg_timer_count"},
};

// The repetition pairs of Q.764: a message repeated every short period until
// the long timer runs out, then every long period only.
struct KRepeatPair {
    tagIsupTimer shortTimer;
    tagIsupTimer longTimer;
};
constexpr KRepeatPair kRepeatPairs[] = {
    {isupT1, isupT5},   {isupT12, isupT13}, {isupT14, isupT15}, {isupT16, isupT17},
    {isupT18, isupT19}, {isupT20, isupT21}, {isupT22, isupT23},
};

// Q.764 call timers: what a release stops.
constexpr tagIsupTimer kCallTimers[] = {isupT1, isupT5,  isupT6,  isupT7,  isupT8,
                                        isupT9, isupT24, isupT34, isupT37, isupT38};

}  // namespace

const char* GetStringIsupTimer(uint32_t timer) {
    if (timer < isup_timer_count)
        return config::kIsupTimerTable[timer].key;
    return timer == isup_timer_count ? "isup_timer_count" : "Unknown value";
}

const char* GetStringIsupCircuitGroupTimer(uint32_t timer) {
    return LookupName(kGroupTimerNames, timer);
}

KLogger& Isup::StateLogger() {
    static KLogger logger(klsSS7, klSS7ISUPStates, "ISUP_STT", "ss7");
    return logger;
}

KLogger& Isup::DebugLogger() {
    static KLogger logger(klsSS7, klSS7ISUPDebug, "ISUP_DBG", "ss7");
    return logger;
}

Isup::Isup(ISUPCircuit& circuit)
    : circuit(circuit),
      debugLog(CircuitLog(DebugLogger(), circuit.GetId())),
      timers(*this, isup_timer_count) {
    TimerManager::instance();
    TimerManager::start();
    notExpired.fill(true);
}

Isup::~Isup() {
    // The gate closes first: an expiry in flight waits, then finds no owner.
    timers.Close();
    std::lock_guard<std::mutex> hold(mutex);
    for (int t = 0; t < int(isup_timer_count); ++t)
        timers.Stop(t);
}

CircuitSupervisionControl* Isup::GetCSC() const {
    return circuit.GetCSC();
}

CallProcessingControl* Isup::GetCPC() const {
    return circuit.GetCPC();
}

unsigned Isup::TimerValues(tagIsupTimer timer) const {
    ISUPCircuitGroup* group = circuit.GetGroup();
    return group ? group->Manager().TimerValue(timer) : 0;
}

void Isup::StartTimer(tagIsupTimer timer) {
    if (timer >= isup_timer_count)
        return;
    const unsigned ms = TimerValues(timer);
    {
        std::lock_guard<std::mutex> hold(mutex);
        timers.Start(timer, ms);
        expiryQueued[timer] = false;
        deadlines[timer] = rozozi::KClock::Current().NowMs() + ms;
    }
    debugLog.Trace("StartTimer   %s (%dms)", GetStringIsupTimer(timer), int(ms));
}

void Isup::StopTimer(tagIsupTimer timer) {
    if (timer >= isup_timer_count)
        return;
    Stop(timer);
    debugLog.Trace("StopTimer    %s", GetStringIsupTimer(timer));
}

void Isup::Stop(tagIsupTimer timer) {
    std::lock_guard<std::mutex> hold(mutex);
    timers.Stop(timer);
    expiryQueued[timer] = false;
}

void Isup::StopCallTimers() {
    for (tagIsupTimer timer : kCallTimers) {
        if (IsRunning(timer))
            StopTimer(timer);
        std::lock_guard<std::mutex> hold(mutex);
        notExpired[timer] = true;
    }
}

void Isup::ReleaseCall() {
    StopCallTimers();
    circuit.Clean();
}

bool Isup::IsRunning(tagIsupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isup_timer_count && timers.Running(timer);
}

bool Isup::ExpiryPending(tagIsupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isup_timer_count && expiryQueued[timer];
}

bool Isup::TakeExpiry(tagIsupTimer timer) {
    std::lock_guard<std::mutex> hold(mutex);
    if (timer >= isup_timer_count || !expiryQueued[timer])
        return false;
    expiryQueued[timer] = false;
    return true;
}

bool Isup::NotExpired(tagIsupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isup_timer_count && notExpired[timer];
}

unsigned Isup::Handle(tagIsupTimer timer) const {
    std::lock_guard<std::mutex> hold(mutex);
    return timer < isup_timer_count ? timers.Handle(timer) : 0;
}

bool Isup::ExpiresWithLongTimer(tagIsupTimer shortTimer) const {
    for (const KRepeatPair& pair : kRepeatPairs) {
        if (pair.shortTimer != shortTimer)
            continue;
        const tagIsupTimer longTimer = pair.longTimer;
        bool with;
        {
            std::lock_guard<std::mutex> hold(mutex);
            with = expiryQueued[longTimer] ||
                   (timers.Running(longTimer) &&
                    deadlines[longTimer] <=
                        rozozi::KClock::Current().NowMs() + TimerManager::PassPeriodMs);
        }
        if (with)
            debugLog.Trace("%s expires with %s, which repeats alone",
                           GetStringIsupTimer(shortTimer), GetStringIsupTimer(longTimer));
        return with;
    }
    return false;
}

void Isup::TimerDue(int timer, const void* record) {
    {
        std::lock_guard<std::mutex> hold(mutex);
        // Stopped or started again after the timer thread took it.
        if (!timers.Claim(timer, record))
            return;
        notExpired[timer] = false;
        expiryQueued[timer] = true;
    }
    debugLog.Trace("TimerExpired %s", GetStringIsupTimer(timer));
    ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group)
        return;
    IsupTimerData context{this, uint32_t(timer)};
    group->Manager().SendMessage(SS7_MODULE_ISUP, SS7OP_ISUP_TIMER_EXPIRED, circuit.GetId(),
                                 &context, sizeof context);
}
