/*
 * Counts errored units only while Monitoring: Start clears Ca, each errored unit raises it, and
 * reaching Ti aborts the proving period through initial alignment control. The threshold setters
 * act only in Idle.
 */
#include "ss7/mtp2/AlignmentErrorRateMonitor.h"

#include "ss7/mtp2/InitialAlignmentControl.h"

const char* AlignmentErrorRateMonitor::StateName(int state) {
    static const char* const kNames[] = {"Idle", "Monitoring"};
    return state >= 0 && state <= Monitoring ? kNames[state] : "Invalid";
}

void AlignmentErrorRateMonitor::SetState(State next) {
    if (next == state)
        return;
    StateChanged(StateName(state), StateName(next));
    state = next;
}

void AlignmentErrorRateMonitor::Start() {
    if (state != Idle)
        return;
    Ca = 0;
    Received("Start", StateName(state));
    SetState(Monitoring);
}

void AlignmentErrorRateMonitor::Stop() {
    if (state != Monitoring)
        return;
    Received("Stop", StateName(state));
    Ti = Tin;
    SetState(Idle);
}

void AlignmentErrorRateMonitor::SetTitoTin() {
    if (state == Idle)
        Ti = Tin;
}

void AlignmentErrorRateMonitor::SetTitoTie() {
    if (state == Idle)
        Ti = Tie;
}

void AlignmentErrorRateMonitor::SUinError() {
    if (state != Monitoring)
        return;
    Received("SUinError", StateName(state));
    if (++Ca != Ti)
        return;
    // Called while still Monitoring, so that the Stop made by the control on its last abort puts
    // Ti back to Tin. Earlier aborts leave Ti alone, and the next period keeps its threshold.
    link.iac()->AbortProving();
    SetState(Idle);
}
