#include "ss7/mtp2/SignalUnitErrorRateMonitor.h"

#include "ss7/mtp2/LinkStateControl.h"

const char* SignalUnitErrorRateMonitor::StateName(int state) {
    static const char* const kNames[] = {"Idle", "In Service"};
    return state >= 0 && state <= InService ? kNames[state] : "Invalid";
}

void SignalUnitErrorRateMonitor::SetState(State next) {
    if (next == state)
        return;
    StateChanged(StateName(state), StateName(next));
    state = next;
}

void SignalUnitErrorRateMonitor::Start() {
    Received("Start", StateName(state));
    if (state != Idle) {
        InvalidState("Start", StateName(state));
        return;
    }
    Cs = 0;
    Ns = 0;
    SetState(InService);
}

void SignalUnitErrorRateMonitor::Stop() {
    Received("Stop", StateName(state));
    if (state != InService) {
        InvalidState("Stop", StateName(state));
        return;
    }
    SetState(Idle);
}

void SignalUnitErrorRateMonitor::CorrectSU() {
    if (++Ns < D)
        return;
    Ns = 0;
    if (Cs > 0)
        --Cs;
}

void SignalUnitErrorRateMonitor::SUinError() {
    Received("SUinError", StateName(state));
    ++Ns;
    ++Cs;
    if (Cs >= T) {
        link.lsc()->LinkFailure();
        SetState(Idle);
        return;
    }
    if (Ns >= D) {
        Ns = 0;
        --Cs;
    }
}
