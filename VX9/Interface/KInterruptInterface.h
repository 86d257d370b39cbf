#pragma once
// A PCI board interface with threads of its own (KInterfaceThreads): the
// cycle runs on its request thread, woken by queued commands and by the
// 8 ms loop.

#include "VX9/Interface/KInterfaceThreads.h"
#include "VX9/Interface/KPciInterface.h"

class KInterruptInterface : public KPciInterface {
public:
    static constexpr int BootWaitMs = 5000;

    explicit KInterruptInterface(rozozi::KClock* clock = nullptr);
    ~KInterruptInterface() override;

    // The cycle runs on the request thread: this only asks for it.
    int Update() override;
    void RequestUpdate() override { threads.RequestCycle(); }
    void PulseDispatchHandle() override { threads.PulseDispatch(); }
    // Waits for the booted DSP (unless the device skips the check), then
    // starts the three threads; "DSP is not responding." on time-out.
    void StartCommunication() override;
    void StopCommunication() override;

protected:
    void CommandQueued() override { threads.RequestCycle(); }

private:
    KInterfaceThreads threads;
};
