#include "VX9/Interface/KEventPollThread.h"

#include <exception>

#include "ROzozi/KClock.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"

void KEventPollThread::Start() {
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread([this] { Run(); });
}

void KEventPollThread::Stop() {
    stopping = true;
    if (thread.joinable())
        thread.join();
}

void KEventPollThread::Run() {
    while (!stopping && !(Monitor && Monitor->IsStopping())) {
        rozozi::KClock::Current().Sleep(PeriodMs);
        if (!stopping)
            Pass();
    }
}

// An exception of one pass is reported for the device; polling goes on.
void KEventPollThread::Pass() {
    try {
        if (Monitor && Monitor->GetEventCallback())
            device.FlushSaveEvents();
    } catch (const std::exception& e) {
        if (Monitor)
            Monitor->Warning(device.GetSerial(), "%s exception %s", "EventThread", e.what());
    }
}
