#pragma once
// A PCI board interface with threads of its own: the request thread runs
// the interface cycle when commands wait or the loop thread asks for it,
// the dispatch thread takes the buffers the cycle stored, and the loop
// thread keeps the 8 ms rhythm (and the device's audio on the designated
// interface).

#include <thread>

#include "VX9/Interface/KPciInterface.h"
#include "VX9/Interface/KPulseEvent.h"

class KInterruptInterface : public KPciInterface {
public:
    static constexpr int BootWaitMs = 5000;
    static constexpr int LoopPeriodMs = 8;
    // Cycles of the designated interface after which the dispatcher is
    // woken even without stored buffers (for the device's saved events).
    static constexpr int DispatchCycles = 11;

    using KPciInterface::KPciInterface;
    ~KInterruptInterface() override;

    // The cycle runs on the request thread: this only asks for it.
    int Update() override;
    void RequestUpdate() override { requestEvent.Pulse(); }
    void PulseDispatchHandle() override { dispatchEvent.Pulse(); }
    // Waits for the booted DSP (unless the device skips the check), then
    // starts the three threads; "DSP is not responding." on time-out.
    void StartCommunication() override;
    void StopCommunication() override;

protected:
    void CommandQueued() override { requestEvent.Pulse(); }

private:
    using Body = void (KInterruptInterface::*)();
    void Start(std::thread& thread, const char* name, Body body);
    void HandleRequests();
    void DispatchLoop();
    void IntrLoop();
    bool Running() const;

    KPulseEvent requestEvent;
    KPulseEvent dispatchEvent;
    std::thread requests;
    std::thread dispatch;
    std::thread loop;
    int cycles = 0;
};
