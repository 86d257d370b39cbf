#pragma once
// The three threads of a board interface that runs its own cycles (the
// interrupt-driven PCI interfaces, the USB interfaces): the request thread
// runs the cycle when commands wait or the loop thread asks for it, the
// dispatch thread takes the buffers the cycle stored, and the loop thread
// keeps the 8 ms rhythm (and the device's audio on the designated
// interface).

#include <functional>
#include <thread>

#include "VX9/Interface/KInterface.h"
#include "VX9/Interface/KPulseEvent.h"

class KInterfaceThreads {
public:
    static constexpr int LoopPeriodMs = 8;
    // Cycles of the designated interface after which the dispatcher is
    // woken even without stored buffers (for the device's saved events).
    static constexpr int DispatchCycles = 11;

    // The scheduling levels each thread asks the host layer for.
    struct KLevels {
        int request;
        int dispatch;
        int loop;
    };
    static constexpr KLevels PciLevels{2, 2, 3};
    static constexpr KLevels UsbLevels{3, 2, 4};

    // cycle: one exchange with the board, answering as KInterface::Update;
    // requestEvery: the loop passes between two requests for a cycle;
    // ending: whether the threads end (the board is gone).
    KInterfaceThreads(KInterface& owner, std::function<int()> cycle, KLevels levels,
                      int requestEvery = 1, std::function<bool()> ending = nullptr);
    ~KInterfaceThreads() { Stop(); }

    // Starts the request, dispatch and loop threads, each running before
    // the next one is made.
    void Start();
    // Ends and joins them; the interface's stopped flag must be set.
    void Stop();
    void RequestCycle() { requestEvent.Pulse(); }
    void PulseDispatch() { dispatchEvent.Pulse(); }
    bool Running() const;

private:
    using Body = void (KInterfaceThreads::*)();
    void Launch(std::thread& thread, const char* name, int level, Body body);
    void HandleRequests();
    void DispatchLoop();
    void IntrLoop();
    bool Ended() const;

    KInterface& owner;
    std::function<int()> cycle;
    KLevels levels;
    int requestEvery;
    std::function<bool()> ending;
    KPulseEvent requestEvent;
    KPulseEvent dispatchEvent;
    std::thread requests;
    std::thread dispatch;
    std::thread loop;
    int cycles = 0;
};
