/*
 * Declares the control as one-line event entry points that all feed Handle, with private guards
 * and actions that the static table refers to by member pointer. Actions return the next state and
 * leave storing it to Handle. What must outlast one event is kept in the flags and Cp, and in
 * link.emergencyProving, which is shared through the link.
 */
#pragma once
// Q.703 initial alignment control (IAC): exchanges status indications with
// the remote end, proves the link for T4 while the alignment error rate
// monitor counts errored units, and reports alignment complete or not
// possible to link state control.

#include "ss7/mtp2/Mtp2Block.h"

class InitialAlignmentControl : public Mtp2Block {
public:
    enum State { Idle, NotAligned, Aligned, Proving };
    // The values index the event name array, so a new event needs its name at the same position,
    // and EventCount must stay last.
    enum Event {
        EvStart,
        EvStop,
        EvEmergency,
        EvSIO,
        EvSIN,
        EvSIE,
        EvSIOS,
        EvCorrectSU,
        EvAbortProving,
        EvT2Expired,
        EvT3Expired,
        EvT4Expired,
        EventCount
    };
    using Row = KTransition<InitialAlignmentControl, State, Event>;

    // Q.703: proving is given up after the fifth aborted proving period.
    static constexpr int kMaxAbortedProvings = 5;

    explicit InitialAlignmentControl(MTP2Impl& link) : Mtp2Block(link) {}

    void Start() { Handle(EvStart); }
    void Stop() { Handle(EvStop); }
    void Emergency() { Handle(EvEmergency); }
    void SIO() { Handle(EvSIO); }
    void SIN() { Handle(EvSIN); }
    void SIE() { Handle(EvSIE); }
    void SIOS() { Handle(EvSIOS); }
    void CorrectSU() { Handle(EvCorrectSU); }
    void AbortProving() { Handle(EvAbortProving); }
    void T2Expired() { Handle(EvT2Expired); }
    void T3Expired() { Handle(EvT3Expired); }
    void T4Expired() { Handle(EvT4Expired); }

    State GetState() const { return state; }
    int GetCp() const { return Cp; }
    bool GetFurtherProving() const { return furtherProving; }
    static const char* StateName(int state);

private:
    void Handle(Event event);
    bool StartPending() const { return startPending; }
    bool NoStartPending() const { return !startPending; }
    bool EmergencyProvingClear() const { return !link.emergencyProving; }
    bool EmergencyProvingSet() const { return link.emergencyProving; }
    bool FurtherProving() const { return furtherProving; }
    void Choose();
    void RestartEmergencyProving();

    State StartIdle();
    State StartOther();
    State SiosStartPending();
    State SiosAligned();
    State SiosProving();
    State SioStartPending();
    State SioCannotStart();
    State SioNotAligned();
    State SioProving();
    State SinNotAligned();
    State SinAligned();
    State SieNotAligned();
    State SieAligned();
    State SieProving();
    // Lets a table row take an event without effect: an SIE during emergency proving does not
    // restart T4.
    State Nothing() { return state; }
    State EmergencyEarly();
    State EmergencyAligned();
    State EmergencyProving();
    State StopAny();
    State T2Idle();
    State NotPossibleIdle();
    State T4Further();
    State T4Complete();
    State CorrectSUFurther();
    State Abort();

    static const Row kTable[];

    State state = Idle;
    // True while a Start waits in Idle for SIO or SIOS; without it an SIO in Idle starts nothing.
    bool startPending = false;
    bool emergency = false;
    // While set, the expiry of T4 leads to another proving period instead of completing alignment.
    bool furtherProving = false;
    // Aborts since Proving was last entered from Aligned; further periods do not reset it.
    int Cp = 0;
};
