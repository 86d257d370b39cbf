#include "VX9/Interface/KInterfaceThreads.h"

#include <chrono>
#include <future>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KBoardThread.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

namespace {
constexpr auto kDeviceReadyCheck = std::chrono::milliseconds(20);
}

KInterfaceThreads::KInterfaceThreads(KInterface& interface, std::function<int()> run,
                                     KLevels wanted, int every, std::function<bool()> gone)
    : owner(interface), cycle(std::move(run)), levels(wanted), requestEvery(every > 0 ? every : 1),
      ending(std::move(gone)) {}

bool KInterfaceThreads::Ended() const {
    return owner.IsStopped() || (Monitor && Monitor->IsStopping()) || (ending && ending());
}

bool KInterfaceThreads::Running() const {
    return requests.joinable();
}

void KInterfaceThreads::Start() {
    if (requests.joinable())
        return;
    Launch(requests, "HandleRequests", levels.request, &KInterfaceThreads::HandleRequests);
    Launch(dispatch, "DispatchEvents", levels.dispatch, &KInterfaceThreads::DispatchLoop);
    Launch(loop, "IntrLoop", levels.loop, &KInterfaceThreads::IntrLoop);
}

void KInterfaceThreads::Launch(std::thread& thread, const char* name, int level, Body body) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    thread = std::thread([this, name, level, body, ready = std::move(running)]() mutable {
        // Under the thread's own policy: a level, never a switch to real time.
        KHostSystem::ThreadSetPriority(level);
        ready.set_value();
        RunBoardThread(owner, name, [this, body] { (this->*body)(); });
    });
    started.wait();
}

void KInterfaceThreads::Stop() {
    dispatchEvent.Pulse();
    requestEvent.Pulse();
    for (std::thread* thread : {&requests, &dispatch, &loop})
        if (thread->joinable())
            thread->join();
}

void KInterfaceThreads::HandleRequests() {
    KEventBufferList& ring = owner.Ring();
    while (!Ended()) {
        if (owner.PendingBytes() == 0 && owner.OverflowCount() == 0)
            requestEvent.Wait();
        if (Ended())
            break;
        const int result = cycle();
        if (owner.IsDesignated())
            ++cycles;
        if (result != KInterface::CycleDone)
            continue;
        ring.Lock();
        const bool wake = ring.Queued() > 0 || cycles > DispatchCycles;
        if (cycles > DispatchCycles)
            cycles = 0;
        ring.Unlock();
        if (wake)
            dispatchEvent.Pulse();
    }
    // A board that is gone still gets its stored buffers decoded.
    dispatchEvent.Pulse();
}

void KInterfaceThreads::DispatchLoop() {
    KInterfaceDevice* device = owner.GetDevice();
    while (!owner.IsStopped() && !(Monitor && Monitor->IsStopping())) {
        if (owner.Ring().Queued() == 0)
            dispatchEvent.Wait();
        while (!owner.IsStopped() && device && !device->IsReady())
            std::this_thread::sleep_for(kDeviceReadyCheck);
        if (!owner.IsStopped())
            owner.DispatchEvents();
    }
}

void KInterfaceThreads::IntrLoop() {
    KInterfaceDevice* device = owner.GetDevice();
    for (int pass = 1; !Ended(); ++pass) {
        std::this_thread::sleep_for(std::chrono::milliseconds(LoopPeriodMs));
        if (Ended())
            break;
        if (owner.IsDesignated() && device)
            device->UpdateAudioBuffer();
        if (pass % requestEvery == 0)
            requestEvent.Pulse();
    }
    requestEvent.Pulse();
}
