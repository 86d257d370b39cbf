#pragma once
// One state of the answer analyser. A state judges the segment that led
// into it when the next segment begins (TestTone), may act on the
// analyser's tick (TickTest) and follows the call's state (TestState). The
// analyser's lock is always held when a state runs; each state has its own
// lock beneath it.

#include <cstdint>
#include <mutex>

#include "ROzozi/kstring.h"

class KCallAnalyzer;

// The call state that every analyser state carries.
enum KAnalyzerCallStates : int32_t {
    kacsNoCall = 0,
    kacsIncoming = 1,           // before the connect
    kacsOutgoing = 2,           // before the connect
    kacsIncomingConnected = 3,
    kacsOutgoingConnected = 4,
};

// The kinds of state; 1 and 8 name none.
enum KAnalyzerStates : int32_t {
    kasIdle = 0,
    kas600HzGeneric = 2,
    kas1000HzCellularMessageBox = 3,
    kas1000HzCollectCall = 4,
    kasCustomCollectCall = 5,
    kasVoiceGeneric = 6,
    kasHumanSilence = 7,
    kasPreVoice = 9,
    kasCustomCellBox = 10,
    kasGsmErrorTone = 11,
    kasFaxTone = 12,
};

class KAnalyzerState {
public:
    KAnalyzerState(KCallAnalyzer* owner, KAnalyzerStates stateKind);
    KAnalyzerState(const KAnalyzerState&) = delete;
    KAnalyzerState& operator=(const KAnalyzerState&) = delete;

    virtual const char* Name() const = 0;
    // Reports the state's result.
    virtual void Action() {}
    // The duration check of the segment that ended (plus what re-activation
    // accumulated): duration - tolerance <= time <= duration + tolerance.
    virtual bool ValidateTone(uint32_t time, uint32_t duration, uint32_t tolerance);
    virtual ~KAnalyzerState() = default;
    // Makes this the analyser's current state.
    virtual void SetActive(KAnalyzerState* previousState, KAnalyzerCallStates state,
                           bool accumulate, int add);
    virtual void TickTest(int) {}
    // A segment of `code` begins; `time` is the one that just ended.
    virtual void TestTone(int, int) {}
    virtual void TestState(KAnalyzerCallStates state, bool entry);
    virtual uint32_t ToneDuration() const { return 0; }
    virtual uint32_t ToneTolerance() const { return 0; }

    KAnalyzerStates Kind() const { return kind; }
    KAnalyzerCallStates CallState() const { return callState; }

    std::recursive_mutex mutex;
    KCallAnalyzer* analyzer;
    KAnalyzerState* previous = nullptr;
    KAnalyzerStates kind;
    KAnalyzerCallStates callState = kacsNoCall;
    uint32_t accumulated = 0;
    uint32_t activatedAt = 0;
    bool validated = false;
    bool forced = false;
    // Idle: armed (starts the voice, pre-voice and fax states). Voice and
    // Human Silence: report an answering machine rather than a human.
    bool answering = false;

protected:
    // The vocabulary of the states: activate another state from this one,
    // return to Idle keeping the call (with the segment that began, or
    // none: -1), or clear the call.
    void Activate(KAnalyzerState& next);
    void HotReset(int code);
    void FullReset();
    void Report(int info);
    // An answering machine when `answering`, else a person.
    void ReportAnswerer();
    void DisarmIdle();
    // The stored call state, or a full reset for no call outside an entry.
    void StoreCallState(KAnalyzerCallStates state, bool entry);
    void Trace(const char* format, ...) KPRINTF_FORMAT(2, 3);
};
