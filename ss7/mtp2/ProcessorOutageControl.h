#pragma once
// Q.703 processor outage control (POC): tracks a remote processor outage
// for link state control.

#include "ss7/mtp2/Mtp2Block.h"

class ProcessorOutageControl : public Mtp2Block {
public:
    enum State { Idle, RemoteProcessorOutageState };
    enum Event { EvRemoteProcessorOutage, EvRemoteProcessorRecovered, EvStop, EventCount };
    using Row = KTransition<ProcessorOutageControl, State, Event>;

    explicit ProcessorOutageControl(MTP2Impl& link) : Mtp2Block(link) {}

    void RemoteProcessorOutage() { Handle(EvRemoteProcessorOutage); }
    void RemoteProcessorRecovered() { Handle(EvRemoteProcessorRecovered); }
    void Stop() { Handle(EvStop); }

    State GetState() const { return state; }
    static const char* StateName(int state);

private:
    void Handle(Event event);
    State EnterOutage() { return RemoteProcessorOutageState; }
    State Recovered();
    State ToIdle() { return Idle; }

    static const Row kTable[];
    State state = Idle;
};
