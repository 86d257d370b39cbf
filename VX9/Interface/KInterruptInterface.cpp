#include "VX9/Interface/KInterruptInterface.h"

#include <chrono>
#include <future>

#include "VX9/Interface/KBoardThread.h"

namespace {
constexpr auto kDeviceReadyCheck = std::chrono::milliseconds(20);
}

KInterruptInterface::~KInterruptInterface() {
    StopCommunication();
}

int KInterruptInterface::Update() {
    RequestUpdate();
    return CycleDone;
}

bool KInterruptInterface::Running() const {
    return !IsStopped() && !LibraryStopping();
}

void KInterruptInterface::StartCommunication() {
    if (requests.joinable())
        return;
    if (!(device && device->SkipsDspCheck()) && WaitBoot(BootWaitMs) != BootDone)
        throw KBaseInterfaceException(this, "DSP is not responding.");
    SetStopped(false);
    Start(requests, "HandleRequests", &KInterruptInterface::HandleRequests);
    Start(dispatch, "DispatchEvents", &KInterruptInterface::DispatchLoop);
    Start(loop, "IntrLoop", &KInterruptInterface::IntrLoop);
}

// Each thread has started running before the next one is made.
void KInterruptInterface::Start(std::thread& thread, const char* name, Body body) {
    std::promise<void> running;
    std::future<void> started = running.get_future();
    thread = std::thread([this, name, body, ready = std::move(running)]() mutable {
        ready.set_value();
        RunBoardThread(*this, name, [this, body] { (this->*body)(); });
    });
    started.wait();
}

void KInterruptInterface::StopCommunication() {
    SetStopped(true);
    dispatchEvent.Pulse();
    requestEvent.Pulse();
    if (context)
        context->CancelEvents();
    for (std::thread* thread : {&requests, &dispatch, &loop})
        if (thread->joinable())
            thread->join();
}

void KInterruptInterface::HandleRequests() {
    while (Running()) {
        if (PendingBytes() == 0 && OverflowCount() == 0)
            requestEvent.Wait();
        if (!Running())
            break;
        const int result = KInterface::Update();
        if (IsDesignated())
            ++cycles;
        if (result != CycleDone)
            continue;
        Ring().Lock();
        const bool wake = Ring().Queued() > 0 || cycles > DispatchCycles;
        if (cycles > DispatchCycles)
            cycles = 0;
        Ring().Unlock();
        if (wake)
            dispatchEvent.Pulse();
    }
}

void KInterruptInterface::DispatchLoop() {
    while (Running()) {
        if (Ring().Queued() == 0)
            dispatchEvent.Wait();
        while (Running() && device && !device->IsReady())
            std::this_thread::sleep_for(kDeviceReadyCheck);
        if (Running())
            DispatchEvents();
    }
}

void KInterruptInterface::IntrLoop() {
    while (Running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(LoopPeriodMs));
        if (!Running())
            break;
        if (IsDesignated() && device)
            device->UpdateAudioBuffer();
        requestEvent.Pulse();
    }
}
