#include "ss7/mtp2/MTP2.h"

#include <sched.h>

#include <algorithm>
#include <atomic>

#include "ROzozi/KClock.h"

TransmissionThread::TransmissionThread(MTP2& link) : link(link) {
    pthread_mutex_init(&mutex, nullptr);
    rozozi::KClock::InitCondition(&wake);
}

TransmissionThread::~TransmissionThread() {
    pthread_cond_destroy(&wake);
    pthread_mutex_destroy(&mutex);
}

void TransmissionThread::Execute() {
    const uint32_t interval = link.GetConfiguration().timers[config::kTransmissionInterval];
    pthread_mutex_lock(&mutex);
    while (!stopRequested) {
        nextRequest = 0;
        pthread_mutex_unlock(&mutex);
        link.ThreadRequest();
        pthread_mutex_lock(&mutex);
        if (woken == 0) {
            uint64_t deadline = rozozi::KClock::Current().NowMs() + interval;
            nextRequest = deadline;
            while (!stopRequested && woken == 0 &&
                   rozozi::KClock::Current().WaitUntil(&wake, &mutex, deadline)) {
            }
        }
        if (woken > 0)
            --woken;
    }
    bodyEnded = true;
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
}

void TransmissionThread::WakeFor(size_t requests) {
    pthread_mutex_lock(&mutex);
    woken = std::max(woken, requests);
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
}

void TransmissionThread::StopAndWait() {
    pthread_mutex_lock(&mutex);
    stopRequested = true;
    pthread_cond_broadcast(&wake);
    // Woken by the body's end; the timed wait only bounds each re-check.
    while (!bodyEnded && (IsRunning() || IsStarting())) {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        ts.tv_nsec += 10 * 1000 * 1000;
        if (ts.tv_nsec >= 1000000000) {
            ts.tv_sec += 1;
            ts.tv_nsec -= 1000000000;
        }
        pthread_cond_timedwait(&wake, &mutex, &ts);
    }
    pthread_mutex_unlock(&mutex);
    // The thread's starter still marks the thread ended after the body.
    while (bodyEnded && !IsTerminated())
        sched_yield();
}

namespace {
std::atomic<bool> ownTransmissionThreads{true};
}  // namespace

void MTP2::SetOwnTransmissionThreads(bool on) {
    ownTransmissionThreads = on;
}

MTP2::MTP2(const config::KMtp2Link& configuration, const rozozi::kstring& name, unsigned index)
    : index(index), name(name), configuration(configuration), thread(*this) {}

MTP2::~MTP2() {
    StopTransmissionThread();
}

bool MTP2::TransmissionDue() const {
    return threadStarted && thread.NextRequestMs() <= rozozi::KClock::Current().NowMs();
}

void MTP2::StartTransmissionThread() {
    if (threadStarted || !ownTransmissionThreads)
        return;
    threadStarted = true;
    thread.Begin();
}

void MTP2::MessagesWaiting(size_t queued) {
    if (queued > 0 && threadStarted && unpacedLine)
        thread.WakeFor(queued);
}

void MTP2::StopTransmissionThread() {
    if (!threadStarted)
        return;
    threadStarted = false;
    thread.StopAndWait();
}
