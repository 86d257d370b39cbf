/*
 * Drives the alignment handshake from a transition table: Handle finds the row for an event and
 * the current state, runs its action and stores the state the action returns. Actions send status
 * units, run T2, T3 or T4 and control the error rate monitor, which reports back through
 * AbortProving. The emergency flag is this end's own request, while link.emergencyProving tells
 * how proving is run and is also set by a remote SIE.
 */
#include "ss7/mtp2/InitialAlignmentControl.h"

#include "ss7/mtp2/AlignmentErrorRateMonitor.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/mtp2/ReceptionControl.h"
#include "ss7/mtp2/TransmissionControl.h"

namespace {
using I = InitialAlignmentControl;
// Indexed by Event, so the order must follow the enum; a name left out would leave a null pointer
// at the end.
constexpr const char* kEventNames[I::EventCount] = {
    "Start", "Stop",      "Emergency",    "SIO",       "SIN",       "SIE",
    "SIOS",  "CorrectSU", "AbortProving", "T2Expired", "T3Expired", "T4Expired"};
}  // namespace

// Q.703 figure 9: initial alignment control. Rows are tried in order; the
// first whose guard holds applies. Anything else does nothing.
const I::Row I::kTable[] = {
    {EvStart, Idle, nullptr, true, &I::StartIdle},
    {EvStart, NotAligned, nullptr, true, &I::StartOther},
    {EvStart, Aligned, nullptr, true, &I::StartOther},
    {EvStart, Proving, nullptr, true, &I::StartOther},
    {EvSIOS, Idle, &I::StartPending, true, &I::SiosStartPending},
    {EvSIOS, Aligned, nullptr, true, &I::SiosAligned},
    {EvSIOS, Proving, nullptr, true, &I::SiosProving},
    {EvSIO, Idle, &I::StartPending, true, &I::SioStartPending},
    {EvSIO, Idle, &I::NoStartPending, false, &I::SioCannotStart},
    {EvSIO, NotAligned, nullptr, true, &I::SioNotAligned},
    {EvSIO, Proving, nullptr, true, &I::SioProving},
    {EvSIN, NotAligned, nullptr, true, &I::SinNotAligned},
    {EvSIN, Aligned, nullptr, true, &I::SinAligned},
    {EvSIE, NotAligned, nullptr, true, &I::SieNotAligned},
    {EvSIE, Aligned, nullptr, true, &I::SieAligned},
    {EvSIE, Proving, &I::EmergencyProvingClear, true, &I::SieProving},
    {EvSIE, Proving, &I::EmergencyProvingSet, false, &I::Nothing},
    {EvEmergency, Idle, nullptr, true, &I::EmergencyEarly},
    {EvEmergency, NotAligned, nullptr, true, &I::EmergencyEarly},
    {EvEmergency, Aligned, nullptr, true, &I::EmergencyAligned},
    {EvEmergency, Proving, nullptr, true, &I::EmergencyProving},
    {EvStop, Idle, nullptr, true, &I::StopAny},
    {EvStop, NotAligned, nullptr, true, &I::StopAny},
    {EvStop, Aligned, nullptr, true, &I::StopAny},
    {EvStop, Proving, nullptr, true, &I::StopAny},
    {EvT2Expired, Idle, nullptr, false, &I::T2Idle},
    {EvT2Expired, NotAligned, nullptr, false, &I::NotPossibleIdle},
    {EvT3Expired, Aligned, nullptr, false, &I::NotPossibleIdle},
    {EvT4Expired, Proving, &I::FurtherProving, false, &I::T4Further},
    {EvT4Expired, Proving, nullptr, false, &I::T4Complete},
    {EvCorrectSU, Proving, &I::FurtherProving, false, &I::CorrectSUFurther},
    {EvAbortProving, Proving, nullptr, true, &I::Abort},
};

const char* InitialAlignmentControl::StateName(int state) {
    static const char* const kNames[] = {"Idle", "Not Aligned", "Aligned", "Proving"};
    return state >= 0 && state <= Proving ? kNames[state] : "Invalid";
}

void InitialAlignmentControl::Handle(Event event) {
    const Row* row = FindTransition(kTable, *this, event, state);
    if (!row)
        return;
    if (row->line)
        Received(kEventNames[event], StateName(state));
    // The action runs with state still at its old value, which StopAny relies on to pick the timer
    // to stop.
    State next = (this->*row->action)();
    if (next == state)
        return;
    StateChanged(StateName(state), StateName(next));
    state = next;
}

void InitialAlignmentControl::Choose() {
    // Takes the proving kind from this end's request alone; a later SIE can still raise it to
    // emergency in SieAligned or SieProving.
    link.emergencyProving = emergency;
    link.txc()->Send(emergency ? ::SIE : ::SIN);
}

// Starts a proving period of Pe under the emergency threshold.
void InitialAlignmentControl::RestartEmergencyProving() {
    link.emergencyProving = true;
    // The monitor accepts a threshold only in Idle, so Stop must come before SetTitoTie, and Start
    // comes last to clear Ca. Callers stop T4 first. Cp is not reset, so earlier aborts still
    // count.
    link.aerm()->Stop();
    link.aerm()->SetTitoTie();
    link.aerm()->Start();
    furtherProving = false;
    link.StartTimer(T4);
}

I::State InitialAlignmentControl::StartIdle() {
    uint8_t last = link.rc()->GetLastStatus();
    link.StartTimer(T2);
    // If the remote end was last heard sending SIO or SIOS, alignment starts at once. Otherwise
    // the start is only remembered, and the state stays Idle until SIO or SIOS arrives or T2
    // expires.
    if (last == ::SIO || last == ::SIOS) {
        link.txc()->Send(::SIO);
        startPending = false;
        return NotAligned;
    }
    startPending = true;
    return Idle;
}

I::State InitialAlignmentControl::StartOther() {
    InvalidState(kEventNames[EvStart], StateName(state));
    return state;
}

I::State InitialAlignmentControl::SiosStartPending() {
    startPending = false;
    link.txc()->Send(::SIO);
    link.StartTimer(T2);
    return NotAligned;
}

I::State InitialAlignmentControl::SiosAligned() {
    link.lsc()->AlignmentNotPossible();
    link.StopTimer(T3);
    emergency = false;
    return Idle;
}

I::State InitialAlignmentControl::SiosProving() {
    link.StopTimer(T4);
    link.lsc()->AlignmentNotPossible();
    link.aerm()->Stop();
    emergency = false;
    return Idle;
}

// An SIO shows that the remote end is already aligning, so NotAligned is skipped and the answer is
// SIN or SIE rather than SIO.
I::State InitialAlignmentControl::SioStartPending() {
    startPending = false;
    link.StopTimer(T2);
    Choose();
    link.StartTimer(T3);
    return Aligned;
}

I::State InitialAlignmentControl::SioCannotStart() {
    link.DebugLog(klTrace, "SIO on IAC state Idle, but i can't start, should I?");
    return state;
}

I::State InitialAlignmentControl::SioNotAligned() {
    link.StopTimer(T2);
    Choose();
    link.StartTimer(T3);
    return Aligned;
}

I::State InitialAlignmentControl::SioProving() {
    link.StopTimer(T4);
    link.aerm()->Stop();
    link.StartTimer(T3);
    return Aligned;
}

I::State InitialAlignmentControl::SinNotAligned() {
    return SioNotAligned();
}

I::State InitialAlignmentControl::SinAligned() {
    link.StopTimer(T3);
    // Must come before Start, since the monitor ignores a new threshold once it is Monitoring.
    if (link.emergencyProving)
        link.aerm()->SetTitoTie();
    link.aerm()->Start();
    link.StartTimer(T4);
    Cp = 0;
    furtherProving = false;
    return Proving;
}

I::State InitialAlignmentControl::SieNotAligned() {
    link.StopTimer(T2);
    // A remote SIE makes proving an emergency one even without a local request, but the unit sent
    // back still shows only this end's own choice: with emergency false it is SIN.
    link.emergencyProving = true;
    link.txc()->Send(emergency ? ::SIE : ::SIN);
    link.StartTimer(T3);
    return Aligned;
}

I::State InitialAlignmentControl::SieAligned() {
    link.emergencyProving = true;
    return SinAligned();
}

I::State InitialAlignmentControl::SieProving() {
    link.StopTimer(T4);
    RestartEmergencyProving();
    return Proving;
}

I::State InitialAlignmentControl::EmergencyEarly() {
    emergency = true;
    return state;
}

I::State InitialAlignmentControl::EmergencyAligned() {
    link.txc()->Send(::SIE);
    link.emergencyProving = true;
    return state;
}

I::State InitialAlignmentControl::EmergencyProving() {
    link.txc()->Send(::SIE);
    link.StopTimer(T4);
    RestartEmergencyProving();
    return Proving;
}

I::State InitialAlignmentControl::StopAny() {
    emergency = false;
    if (state == NotAligned)
        link.StopTimer(T2);
    if (state == Aligned)
        link.StopTimer(T3);
    if (state == Proving) {
        link.StopTimer(T4);
        link.aerm()->Stop();
    }
    return Idle;
}

I::State InitialAlignmentControl::T2Idle() {
    startPending = false;
    return NotPossibleIdle();
}

I::State InitialAlignmentControl::NotPossibleIdle() {
    link.lsc()->AlignmentNotPossible();
    emergency = false;
    return Idle;
}

I::State InitialAlignmentControl::T4Further() {
    // After an abort the monitor has gone Idle by itself, so this Start takes effect and counts
    // again from zero.
    link.aerm()->Start();
    furtherProving = false;
    link.StartTimer(T4);
    return Proving;
}

I::State InitialAlignmentControl::T4Complete() {
    link.lsc()->AlignmentComplete();
    link.aerm()->Stop();
    emergency = false;
    return Idle;
}

I::State InitialAlignmentControl::CorrectSUFurther() {
    // The first correct unit after an abort begins the new period at once instead of waiting for
    // the old T4 to run out.
    link.StopTimer(T4);
    return T4Further();
}

I::State InitialAlignmentControl::Abort() {
    // Aborts one to four bring Cp to 1 to 4 and only mark furtherProving; T4 keeps running, and a
    // correct unit or its expiry begins the next period. The fifth brings Cp to 5 and ends the
    // attempt.
    if (++Cp < kMaxAbortedProvings) {
        furtherProving = true;
        return Proving;
    }
    link.lsc()->AlignmentNotPossible();
    link.StopTimer(T4);
    link.aerm()->Stop();
    emergency = false;
    return Idle;
}
