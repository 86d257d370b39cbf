#pragma once
// The polled PCI board interfaces. Mode 0 (KPollingInterface): one
// process-wide polling thread runs the cycle of every such interface, board
// by board, every 8 ms. Mode 1 (KDevPollingInterface): interface 0 of each
// board runs a polling thread for the interfaces of its board. The stored
// event buffers of both are taken by one process-wide dispatcher thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "VX9/Interface/KPciInterface.h"
#include "VX9/Interface/KPulseEvent.h"

// The dispatcher thread of the polled interfaces: at each pulse every
// registered interface's stored buffers are decoded. It runs while one
// interface is registered.
class KEventDispatcher {
public:
    static constexpr int ReadyCheckMs = 20;

    static KEventDispatcher& Process();
    void Register(KInterface* interface);
    void Unregister(KInterface* interface);
    void Pulse() { wake.Pulse(); }
    bool IsRunning();

private:
    void Run();
    bool AllReady();

    std::mutex mutex;
    std::vector<KInterface*> interfaces;
    std::thread thread;
    std::atomic<bool> ending{false};
    KPulseEvent wake;
};

// The steps both polling threads take for the interfaces of one board.
class KPolledBoard {
public:
    static constexpr int PeriodMs = 8;
    // The scheduling levels the polling threads and the dispatcher ask for.
    static constexpr int PollingLevel = 5;
    static constexpr int DispatchLevel = 2;
    static constexpr uint64_t LedPeriodMs = 250;
    static constexpr uint64_t DispatchSignalMs = 32;

    // One pass over the interfaces of one device: audio, cycles, LEDs.
    // An interface whose cycle fails is reported and stops; the others go
    // on. Answers whether the device is ready.
    static bool Pass(KInterfaceDevice& device, const std::vector<KInterface*>& interfaces,
                     bool ledPass);
};

class KPollingInterface : public KPciInterface {
public:
    static constexpr uint32_t StartWaitMs = 10000;

    using KPciInterface::KPciInterface;
    ~KPollingInterface() override;

    void RequestUpdate() override;
    void PulseDispatchHandle() override { KEventDispatcher::Process().Pulse(); }
    // Joins the shared poller (started by the first interface) and waits
    // for the first cycle; "DSP is not responding." on time-out.
    void StartCommunication() override;
    // The last interface to leave ends the poller.
    void StopCommunication() override;

    // Whether the shared poller runs (for the tests and the benchmark).
    static bool PollerRunning();
};

class KDevPollingInterface : public KPciInterface {
public:
    using KPciInterface::KPciInterface;
    ~KDevPollingInterface() override;

    void RequestUpdate() override {}
    void PulseDispatchHandle() override { KEventDispatcher::Process().Pulse(); }
    // Interface 0 of the board starts the board's polling thread.
    void StartCommunication() override;
    void StopCommunication() override;

    static unsigned InterfaceCount();

private:
    void Poll();
    std::vector<KInterface*> BoardInterfaces();

    std::thread thread;
    std::atomic<bool> ending{false};
};
