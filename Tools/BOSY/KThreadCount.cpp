#include "Tools/BOSY/KThreadCount.h"

#include "ROzozi/KClock.h"

KThreadCount::KThreadCount() {
    rozozi::KClock::InitCondition(&changed);
}

KThreadCount::~KThreadCount() {
    pthread_cond_destroy(&changed);
    pthread_mutex_destroy(&mutex);
}

void KThreadCount::Enter() {
    pthread_mutex_lock(&mutex);
    ++running;
    pthread_mutex_unlock(&mutex);
}

void KThreadCount::Leave() {
    pthread_mutex_lock(&mutex);
    --running;
    pthread_cond_broadcast(&changed);
    pthread_mutex_unlock(&mutex);
}

int KThreadCount::Value() {
    pthread_mutex_lock(&mutex);
    const int count = running;
    pthread_mutex_unlock(&mutex);
    return count;
}

int KThreadCount::WaitFor(int waits, unsigned periodMs) {
    rozozi::KClock& clock = rozozi::KClock::Current();
    pthread_mutex_lock(&mutex);
    for (int wait = 0; wait < waits && running > 0; ++wait) {
        const uint64_t deadline = clock.NowMs() + periodMs;
        while (running > 0 && clock.WaitUntil(&changed, &mutex, deadline)) {
        }
    }
    const int left = running;
    pthread_mutex_unlock(&mutex);
    return left;
}

void KThreadCount::WaitAll() {
    pthread_mutex_lock(&mutex);
    while (running > 0)
        rozozi::KClock::Current().WaitUntil(&changed, &mutex, UINT64_MAX);
    pthread_mutex_unlock(&mutex);
}
