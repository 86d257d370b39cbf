#pragma once
// What the CAS channels whose line signalling runs in a byte-coded state
// machine share (E1LC, EL7, line side): the machine's running with its
// traces, its timers on the process tick, the actions and conditions that
// mean the same on every variant, and the channel glue that turns commands,
// link reports and call-progress results into machine events.
//
// The machine takes no lock of its own: its events come from the board's
// dispatcher, the tick, the timer thread and the application, as the
// call-progress analysis (whose lock the analyser's reports hold) does.

#include <cstddef>
#include <cstdint>

#include "ROzozi/KFsmManager.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/KCASChannel.h"
#include "VX9/Config/KCasPbxProfile.h"
#include "callprogress/KRecognizer.h"

class KTableCASChannel;

// The line bits a variant sends.
struct KCASLineBits {
    uint8_t onHook;
    uint8_t offHook;
    uint8_t block;
};

// The machine's events for the line a variant receives: the bits under the
// mask looked up among the patterns, any other value the invalid event.
struct KCASLineEvent {
    uint8_t bits;
    unsigned char event;
};
struct KCASReceivedLine {
    uint8_t mask;
    const KCASLineEvent* patterns;
    unsigned count;
    unsigned char invalid;

    template <size_t N>
    constexpr KCASReceivedLine(uint8_t mask, const KCASLineEvent (&patterns)[N],
                               unsigned char invalid)
        : mask(mask), patterns(patterns), count(N), invalid(invalid) {}
};

// The byte code of the variants' tables: actions 128 + index, conditions
// 64 + index, actions with a parameter 241 + index and their parameter, a
// next state (63 stays), 255 ends a list. The actions with a parameter are
// the same on every variant: a timer's start and stop.
namespace kcas {
enum TimerActions : unsigned char { pStartT = 241, pStopT };
constexpr unsigned char Stay = KFsmManager::SameState;
constexpr unsigned char End = KFsmManager::EndOfList;
}  // namespace kcas

class KCASFsm : public KFsmManager {
public:
    static constexpr unsigned MaxTimers = 3;
    // The profile's value that times a timer of the variant.
    using TimerField = uint32_t KCasPbxProfile::*;

    // Runs one event with its traces; the engine's result.
    int Event(unsigned char event);
    void Log(const char* fmt, ...) override;
    void SetState(unsigned char next) { state = next; }

    // A timer that runs and has lasted at least ms by the tick is stopped
    // and reported.
    bool Expired(unsigned timer, uint32_t tick, uint32_t ms);
    // The same with the timer's own duration, read only while it runs.
    bool TimedOut(unsigned timer, uint32_t tick) {
        return IsRunning(timer) && Expired(timer, tick, TimerValues(static_cast<int>(timer)));
    }
    // The duration of a timer of the variant, read from the profile; a
    // number it lacks throws.
    uint32_t TimerValues(int timer);
    bool IsRunning(unsigned timer) const { return timer < MaxTimers && timers[timer] != 0; }
    unsigned char IdleState() const { return idleState; }
    unsigned char FailedState() const { return failedState; }
    // Numbers without a name print as an empty one.
    const char* StateName(unsigned value) const;
    const char* EventName(unsigned value) const;

protected:
    // The tables of the variant, its timers by number with its name in the
    // refusal of any other number, its idle state (the initial one) and its
    // failed state; the actions with a parameter are the timers'
    // (kcas::TimerActions).
    template <size_t States, size_t Actions, size_t Conditions, size_t Timers>
    void Install(const unsigned char* const (&states)[States], const Action (&actions)[Actions],
                 const Condition (&conditions)[Conditions], const unsigned char* defaults,
                 const TimerField (&timers)[Timers], const char* variant, unsigned char idle,
                 unsigned char failed) {
        stateTable = states;
        actionTable = actions;
        paramActionTable = TimerActionTable;
        conditionTable = conditions;
        defaultTransitions = defaults;
        timerFields = {timers, Timers, variant};
        state = idleState = idle;
        failedState = failed;
    }

    struct KNames {
        const char* const* states;
        unsigned stateCount;
        const char* const* events;
        unsigned eventCount;
    };
    // The notice of an event nobody handles takes the state's and the
    // event's names.
    KCASFsm(KTableCASChannel& owner, KNames names, KCASLineBits bits, bool notHandledStop)
        : channel(owner), names(names), bits(bits), notHandledStop(notHandledStop) {}

    // ---- Actions that mean the same on every variant
    void EnableCallProgr();
    void DisableCallProg();
    void ResetCallProgr();
    void WaitingDialTone();
    void OnChanRelease();
    void OnSeizeResult();
    void OnConnect();
    void OnDisconnect();
    void OnRemoteBlock();
    void OnLineSigFail();
    void SetLineOnHook();
    void SetLineOffHook();
    void SetLineBlock();
    void StartT(unsigned char timer);
    void StopT(unsigned char timer);
    // ---- Conditions
    bool ifLineFree();

    KTableCASChannel& channel;

private:
    static const ParamAction TimerActionTable[2];

    struct KTimers {
        const TimerField* fields = nullptr;
        unsigned count = 0;
        const char* variant = "";
    };

    KNames names;
    KTimers timerFields;
    KCASLineBits bits;
    bool notHandledStop;
    unsigned char idleState = 0;
    unsigned char failedState = 0;
    // The start tick of each timer; 0 when stopped.
    uint32_t timers[MaxTimers] = {};
};

class KTableCASChannel : public KCASChannel {
public:
    // Call-progress results, as API event codes.
    static constexpr uint32_t EvConnect = 3;
    static constexpr uint32_t EvDisconnect = 4;
    static constexpr uint32_t EvCallSuccess = 5;
    static constexpr uint32_t EvCallFail = 6;
    static constexpr uint32_t EvSeizeSuccess = 9;
    static constexpr int32_t LockIncoming = 16;
    static constexpr int32_t UnlockIncoming = 17;
    static constexpr int32_t FailRemoteLock = 3;
    static constexpr int32_t FailLineSignal = 4;

    using KMixerChannel::EnableCallProgress;

    KLogger* GetLogger() const override { return &logger; }
    void OnLineReceived(uint8_t bits) override;
    // Every variant seizes through the seize behaviour, which calls it.
    void InternalSeize(const char* origin) override;
    int32_t MakeCall(KMakeCallParams* params) override;
    int32_t Connect(KConnectParams* params) override;
    int32_t Disconnect(KDisconnectParams* params) override;
    int32_t Flash() override;
    // CM_LOCK_INCOMING and CM_UNLOCK_INCOMING, where the variant blocks.
    int32_t Lock(int32_t command) override;
    int32_t Unlock(int32_t command) override;
    void Reset() override { Event(events.cmReset); }
    // The failure keeps its reason.
    void OnPhysicalFail(int32_t&) override { Event(events.onFail); }
    void OnPhysicalOk() override { Event(events.onLinkRelease); }
    // The start of a variant that reads only steady line states (no pulse),
    // its audio on.
    void StartUp() override;
    void StartUpDelayed() override;
    void GetStatus(VX9_CHANNEL_STATUS* status) override;

    // The call-progress switching of the machine's actions.
    virtual void EnableCallProgress();
    virtual void DisableCallProgress();
    // A call-progress result the variant has no use for: the application's.
    void QueueCallProgress(uint32_t code, int32_t addInfo);
    // The results of a variant that learns its seizure and the answer from
    // the analysis (EL7, line side): the disconnect and the answer go to the
    // application, a seizure that worked dials; the machine hears the answer
    // and, where it has that event (else NoEvent), the seizure.
    void OnSeizureCallProgress(uint32_t code, int32_t addInfo, unsigned char cpConnect,
                               unsigned char cpSeizeSuccess);
    // The seize result: dials the pending number when the seizure worked.
    int32_t IndSeizeResult(bool ok, int32_t reason);
    // The idle pattern is received.
    virtual bool IsLineFree() const { return GetReceivedBits() == bits.onHook; }
    // The call-progress analysis restarted in that dial stage.
    void WaitFor(KDialStage stage);
    const KCasPbxProfile& Profile();
    const rozozi::kstring& GetDialNumber() const { return number; }
    bool IsDialAfterSeizure() const { return dialAfterSeizure; }
    unsigned char GetState() const { return Machine().GetState(); }
    const char* GetStateName() const { return Machine().StateName(GetState()); }

protected:
    // The machine's codes of the events the glue raises; NoEvent where the
    // variant has none.
    static constexpr unsigned char NoEvent = 255;
    struct KGlueEvents {
        unsigned char cmSeize, cmConnect, cmDisconnect, cmFlash, cmReset, onFail, onLinkRelease,
            cmBlock, cmUnblock;
    };
    // AddInfo of the status by state, for states below the count; other
    // states give the failed bit.
    static constexpr int16_t ByDirection = -1;  // 5 incoming, 3 outgoing, else 1
    struct KStatusTable {
        const int16_t* bits;
        unsigned count;
    };
    // The logger is the variant's, shared by its channels.
    KTableCASChannel(KChannelGroup* group, KSignaling signaling, KLogger& logger, KCASLineBits bits,
                     KCASReceivedLine received, KGlueEvents events, KStatusTable status);

    virtual KCASFsm& Machine() const = 0;
    int Event(unsigned char event) { return Machine().Event(event); }
    // The call-control steps of the line side are traced.
    virtual void Step(const char*) {}
    // A variant that refuses a call outside its idle state.
    virtual bool MayCall() const { return true; }
    // What a variant does before its flash.
    virtual void BeforeFlash() {}
    // The start-up's decision: an idle line (the idle pattern taken as
    // received while the device initialises) gives the machine's idle state
    // with the call status free, anything else its failed state.
    void DecideInitialState();

    bool dialAfterSeizure = false;
    rozozi::kstring number;

private:
    KLogger& logger;
    KCASLineBits bits;
    KCASReceivedLine received;
    KGlueEvents events;
    KStatusTable status;
};

// A variant's channel with its machine.
template <class Fsm>
class KTableCASChannelOf : public KTableCASChannel {
protected:
    using KTableCASChannel::KTableCASChannel;
    KCASFsm& Machine() const override { return machine; }

    mutable Fsm machine{*this};
};
