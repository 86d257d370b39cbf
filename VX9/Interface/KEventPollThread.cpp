#include "VX9/Interface/KEventPollThread.h"

#include <exception>

#include "ROzozi/KClock.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KDevice.h"
#include "VX9/KMonitor.h"

KEventPollThread::KEventPollThread(KDevice& device) : device(device) {
    rozozi::KClock::InitCondition(&wake);
}

KEventPollThread::~KEventPollThread() {
    Stop();
    pthread_cond_destroy(&wake);
}

void KEventPollThread::Start() {
    if (thread.joinable())
        return;
    stopping = false;
    thread = std::thread([this] { Run(); });
}

void KEventPollThread::Stop() {
    pthread_mutex_lock(&mutex);
    stopping = true;
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
    if (thread.joinable())
        thread.join();
}

void KEventPollThread::Run() {
    while (!stopping && !(Monitor && Monitor->IsStopping())) {
        rozozi::KClock& clock = rozozi::KClock::Current();
        const uint64_t deadline = clock.NowMs() + PeriodMs;
        pthread_mutex_lock(&mutex);
        while (!stopping && clock.WaitUntil(&wake, &mutex, deadline)) {
        }
        pthread_mutex_unlock(&mutex);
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
