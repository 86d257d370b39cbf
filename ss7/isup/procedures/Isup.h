#pragma once
// The Q.764 timers of one circuit: started and stopped on the process timer
// service with the durations of the ISUP timer configuration; an expiry is
// queued to the ISUP message thread (ahead of waiting messages), where
// message distribution hands it to the procedure that waits for it. The
// object also gives the procedures their circuit's two containers and holds
// the loggers that every ISUP procedure writes to.

#include <array>
#include <cstdint>
#include <mutex>

#include "ROzozi/KLogger.h"
#include "ss7/KGatedTimers.h"
#include "ss7/config/KSs7Timers.h"
#include "ss7/isup/procedures/KCircuitLog.h"

class CallProcessingControl;
class CircuitSupervisionControl;
class ISUPCircuit;

// The timers of a circuit (tagIsupTimer) and their table are in KSs7Timers.h.
const char* GetStringIsupTimer(uint32_t timer);

// The two timers of a circuit group.
enum tagIsupCircuitGroupTimer : uint32_t { isupcgResume = 0, isupcgPause, isupcg_timer_count };
const char* GetStringIsupCircuitGroupTimer(uint32_t timer);

// What an expiry carries to the message thread: the circuit's timers and the
// timer number.
struct IsupTimerData {
    class Isup* isup = nullptr;
    uint32_t timer = 0;
};

class Isup : private KGatedTimers::Owner {
public:
    explicit Isup(ISUPCircuit& circuit);
    // Stops every running timer; an expiry in flight no longer reaches it.
    ~Isup() override;
    Isup(const Isup&) = delete;
    Isup& operator=(const Isup&) = delete;

    ISUPCircuit& GetCircuit() const { return circuit; }
    CircuitSupervisionControl* GetCSC() const;
    CallProcessingControl* GetCPC() const;

    // The configured duration in ms.
    unsigned TimerValues(tagIsupTimer timer) const;
    // A running timer is stopped first: one timer number has at most one run.
    void StartTimer(tagIsupTimer timer);
    // Writes its line even for a timer that does not run.
    void StopTimer(tagIsupTimer timer);
    // Stops the call timers (T1, T5 to T9, T24, T34, T37, T38) that run.
    void StopCallTimers();
    // StopCallTimers, then the circuit's Clean.
    void ReleaseCall();

    bool IsRunning(tagIsupTimer timer) const;
    // The timer expired and its expiry waits in the message thread's queue.
    bool ExpiryPending(tagIsupTimer timer) const;
    // True once for a queued expiry that is still current: a start or a
    // stop after the expiry was queued makes it stale.
    bool TakeExpiry(tagIsupTimer timer);
    bool NotExpired(tagIsupTimer timer) const;
    // The timer service's handle of a running timer, 0 otherwise.
    unsigned Handle(tagIsupTimer timer) const;
    // For the short timer of a repetition pair (T1/T5, T12/T13, T14/T15,
    // T16/T17, T18/T19, T20/T21, T22/T23): true when the pair's long timer
    // expires with it (its expiry is queued, or it falls due within this
    // timer pass). The long expiry then makes the one repetition and stops
    // the short timer, so the short expiry sends nothing.
    bool ExpiresWithLongTimer(tagIsupTimer shortTimer) const;

    static KLogger& StateLogger();
    static KLogger& DebugLogger();

private:
    void TimerDue(int timer, const void* record) override;
    void Stop(tagIsupTimer timer);

    ISUPCircuit& circuit;
    // The debug log's lines about the circuit: "0x05 | ...".
    const KLogContext debugLog;
    // Start and stop run on the message thread, expiries on the timer thread.
    mutable std::mutex mutex;
    std::array<bool, isup_timer_count> notExpired;
    std::array<bool, isup_timer_count> expiryQueued{};
    // The clock time each timer was last started to run out at.
    std::array<uint64_t, isup_timer_count> deadlines{};
    KGatedTimers timers;
};
