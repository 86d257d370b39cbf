#include "board/Core/KPacedLoop.h"

#include <chrono>

#include "ROzozi/KClock.h"

KPacedLoop::KPacedLoop(uint32_t periodMs) : periodMs(periodMs) {
    pthread_mutex_init(&mutex, nullptr);
    rozozi::KClock::InitCondition(&wake);
}

KPacedLoop::~KPacedLoop() {
    pthread_cond_destroy(&wake);
    pthread_mutex_destroy(&mutex);
}

void KPacedLoop::Arm() {
    pthread_mutex_lock(&mutex);
    woken = false;
    pthread_mutex_unlock(&mutex);
}

bool KPacedLoop::Pause() {
    rozozi::KClock& clock = rozozi::KClock::Current();
    pthread_mutex_lock(&mutex);
    const uint64_t deadline = clock.NowMs() + periodMs;
    {
        std::lock_guard<std::mutex> hold(progressLock);
        ++passes;
    }
    progress.notify_all();
    while (!woken)
        if (!clock.WaitUntil(&wake, &mutex, deadline))
            break;
    const bool slept = !woken;
    woken = false;
    pthread_mutex_unlock(&mutex);
    return slept;
}

void KPacedLoop::Wake() {
    pthread_mutex_lock(&mutex);
    woken = true;
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
}

uint64_t KPacedLoop::Passes() {
    std::lock_guard<std::mutex> hold(progressLock);
    return passes;
}

bool KPacedLoop::WaitForPassAfter(uint64_t pass, uint32_t realTimeoutMs) {
    std::unique_lock<std::mutex> hold(progressLock);
    return progress.wait_for(hold, std::chrono::milliseconds(realTimeoutMs),
                             [&] { return passes > pass; });
}
