#include "ss7/KProcessTimerService.h"

#include <atomic>

#include "ROzozi/KClock.h"

namespace {
std::atomic<KTimerService*> installed{nullptr};
}

KTimerService& KTimerService::Process() {
    KTimerService* service = installed.load();
    return service ? *service : KProcessTimerService::Instance();
}

KTimerService* KTimerService::Install(KTimerService* service) {
    return installed.exchange(service);
}

KProcessTimerService& KProcessTimerService::Instance() {
    // Never destroyed: timers may be stopped while the process exits.
    static KProcessTimerService* service = new KProcessTimerService();
    return *service;
}

KProcessTimerService::KProcessTimerService() {
    pthread_mutex_init(&mutex, nullptr);
    rozozi::KClock::InitCondition(&wake);
    thread = std::thread([this] { Run(); });
}

KProcessTimerService::~KProcessTimerService() {
    pthread_mutex_lock(&mutex);
    stopping = true;
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
    thread.join();
    pthread_cond_destroy(&wake);
    pthread_mutex_destroy(&mutex);
}

unsigned KProcessTimerService::startTimer(unsigned ms, void* context, Callback callback) {
    pthread_mutex_lock(&mutex);
    unsigned id = nextId++;
    if (nextId == INVALID_TIMER_ID)
        nextId = 1;
    uint64_t expiry = rozozi::KClock::Current().NowMs() + ms;
    byId[id] = queue.emplace(expiry, Entry{id, context, callback});
    pthread_cond_broadcast(&wake);
    pthread_mutex_unlock(&mutex);
    return id;
}

void* KProcessTimerService::stopTimer(unsigned id) {
    pthread_mutex_lock(&mutex);
    void* context = nullptr;
    auto found = byId.find(id);
    if (found != byId.end()) {
        context = found->second->second.context;
        queue.erase(found->second);
        byId.erase(found);
    }
    pthread_mutex_unlock(&mutex);
    return context;
}

void KProcessTimerService::Run() {
    pthread_mutex_lock(&mutex);
    while (!stopping) {
        rozozi::KClock& clock = rozozi::KClock::Current();
        uint64_t now = clock.NowMs();
        if (!queue.empty() && queue.begin()->first <= now) {
            Entry due = queue.begin()->second;
            byId.erase(due.id);
            queue.erase(queue.begin());
            running = true;
            pthread_mutex_unlock(&mutex);
            due.callback(due.context);
            pthread_mutex_lock(&mutex);
            running = false;
            continue;
        }
        // Without a pending timer, wake at least once a second to re-check.
        uint64_t deadline = queue.empty() ? now + 1000 : queue.begin()->first;
        clock.WaitUntil(&wake, &mutex, deadline);
    }
    pthread_mutex_unlock(&mutex);
}

bool KProcessTimerService::NothingDue() {
    pthread_mutex_lock(&mutex);
    bool idle =
        !running && (queue.empty() || queue.begin()->first > rozozi::KClock::Current().NowMs());
    pthread_mutex_unlock(&mutex);
    return idle;
}
