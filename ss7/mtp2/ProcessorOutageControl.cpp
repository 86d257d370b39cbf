#include "ss7/mtp2/ProcessorOutageControl.h"

#include "ss7/mtp2/LinkStateControl.h"

namespace {
using P = ProcessorOutageControl;
constexpr const char* kEventNames[P::EventCount] = {"RemoteProcessorOutage",
                                                    "RemoteProcessorRecovered", "Stop"};
}  // namespace

const P::Row P::kTable[] = {
    {EvRemoteProcessorOutage, Idle, nullptr, true, &P::EnterOutage},
    {EvRemoteProcessorRecovered, RemoteProcessorOutageState, nullptr, true, &P::Recovered},
    {EvStop, RemoteProcessorOutageState, nullptr, true, &P::ToIdle},
};

const char* ProcessorOutageControl::StateName(int state) {
    static const char* const kNames[] = {"Idle", "Remote Processor Outage"};
    return state >= 0 && state <= RemoteProcessorOutageState ? kNames[state] : "Invalid";
}

void ProcessorOutageControl::Handle(Event event) {
    Received(kEventNames[event], StateName(state));
    const Row* row = FindTransition(kTable, *this, event, state);
    if (!row) {
        InvalidState(kEventNames[event], StateName(state));
        return;
    }
    State next = (this->*row->action)();
    if (next == state)
        return;
    StateChanged(StateName(state), StateName(next));
    state = next;
}

P::State ProcessorOutageControl::Recovered() {
    // The outage is over before link state control hears of it.
    StateChanged(StateName(state), StateName(Idle));
    state = Idle;
    link.lsc()->NoProcessorOutage();
    return Idle;
}
