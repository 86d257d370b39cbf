// Local mutexes, events and counting semaphores of the operating-system
// layer. Timed waits run on the installed clock (KClock.h).
#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "ROzozi/KClock.h"
#include "ROzozi/KHostSystem.h"

namespace {

constexpr unsigned int kInfinite = 4294967295u;
constexpr uint64_t kNever = UINT64_MAX;

enum KWaitResult { kwSignalled = 0, kwFailed = 1, kwTimedOut = 2 };

pthread_mutex_t* NewRecursiveMutex() {
    auto* mutex = new (std::nothrow) pthread_mutex_t;
    if (!mutex)
        return nullptr;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    int rc = pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    if (rc != 0) {
        delete mutex;
        return nullptr;
    }
    return mutex;
}

void FreeMutex(pthread_mutex_t* mutex) {
    if (!mutex)
        return;
    pthread_mutex_destroy(mutex);
    delete mutex;
}

// A mutex with its condition; the common part of events and semaphores.
struct KWaitable {
    pthread_mutex_t mutex;
    pthread_cond_t cond;

    bool Init() {
        if (pthread_mutex_init(&mutex, nullptr) != 0)
            return false;
        if (rozozi::KClock::InitCondition(&cond) != 0) {
            pthread_mutex_destroy(&mutex);
            return false;
        }
        return true;
    }
    void Destroy() {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&mutex);
    }
    // Waits, mutex held, until ready() or the clock reaches deadline
    // (kNever: without limit, off the clock).
    template <typename Ready>
    KWaitResult WaitUntil(uint64_t deadline, Ready ready) {
        if (deadline == kNever) {
            while (!ready())
                if (pthread_cond_wait(&cond, &mutex) != 0)
                    return kwFailed;
            return kwSignalled;
        }
        rozozi::KClock& clock = rozozi::KClock::Current();
        while (!ready())
            if (!clock.WaitUntil(&cond, &mutex, deadline))
                return ready() ? kwSignalled : kwTimedOut;
        return kwSignalled;
    }
};

uint64_t DeadlineAfter(unsigned int ms) {
    return ms == kInfinite ? kNever : rozozi::KClock::Current().NowMs() + ms;
}

struct KEvent : KWaitable {
    bool signalled = false;
    // Counts the pulses, so that every waiter present at a pulse returns
    // signalled even after the first of them has reset the event.
    uint64_t pulses = 0;
};

struct KCountSemaphore : KWaitable {
    int32_t count = 0;
    int32_t maximum = 0;
};

}  // namespace

void* KHostSystem::CreateLocalMutex() {
    return NewRecursiveMutex();
}

void KHostSystem::EnterLocalMutex(void* mutex) {
    if (mutex)
        pthread_mutex_lock(static_cast<pthread_mutex_t*>(mutex));
}

void KHostSystem::LeaveLocalMutex(void* mutex) {
    if (mutex)
        pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
}

void KHostSystem::DeleteLocalMutex(void* mutex) {
    FreeMutex(static_cast<pthread_mutex_t*>(mutex));
}

void* KHostSystem::CreateSystemEvent(const char*) {
    auto* event = new (std::nothrow) KEvent;
    if (!event)
        return nullptr;
    if (!event->Init()) {
        delete event;
        return nullptr;
    }
    return event;
}

void KHostSystem::PulseSystemEvent(void* handle) {
    auto* event = static_cast<KEvent*>(handle);
    if (!event)
        return;
    pthread_mutex_lock(&event->mutex);
    if (!event->signalled) {
        pthread_cond_broadcast(&event->cond);
        event->signalled = true;
        ++event->pulses;
    }
    pthread_mutex_unlock(&event->mutex);
}

int KHostSystem::WaitEvent(void* handle, unsigned int ms) {
    return WaitEventUntil(handle, DeadlineAfter(ms));
}

int KHostSystem::WaitEventUntil(void* handle, uint64_t deadlineMs) {
    auto* event = static_cast<KEvent*>(handle);
    if (!event)
        return kwFailed;
    pthread_mutex_lock(&event->mutex);
    KWaitResult result = kwSignalled;
    if (!event->signalled) {
        // A wake-up without a pulse is not a signal: wait on for the pulse.
        uint64_t seen = event->pulses;
        result = event->WaitUntil(deadlineMs, [event, seen] { return event->pulses != seen; });
    }
    // The event resets itself: a latched pulse serves one wait only.
    event->signalled = false;
    pthread_mutex_unlock(&event->mutex);
    return result;
}

int KHostSystem::CloseSystemEvent(void* handle) {
    auto* event = static_cast<KEvent*>(handle);
    if (!event)
        return 1;
    event->Destroy();
    delete event;
    return 0;
}

void* KHostSystem::CreateCountSemaphore(int initial, int maximum, const char*) {
    auto* semaphore = new (std::nothrow) KCountSemaphore;
    if (!semaphore)
        return nullptr;
    if (!semaphore->Init()) {
        delete semaphore;
        return nullptr;
    }
    semaphore->count = initial;
    semaphore->maximum = maximum;
    return semaphore;
}

bool KHostSystem::ReleaseSemaphore(void* handle, int n) {
    auto* semaphore = static_cast<KCountSemaphore*>(handle);
    if (!semaphore)
        return false;
    pthread_mutex_lock(&semaphore->mutex);
    int64_t wanted = int64_t(semaphore->count) + n;
    semaphore->count = int32_t(std::min<int64_t>(wanted, semaphore->maximum));
    bool woken = pthread_cond_broadcast(&semaphore->cond) == 0;
    pthread_mutex_unlock(&semaphore->mutex);
    return woken;
}

int KHostSystem::WaitOnSemaphore(void* handle, unsigned int ms) {
    auto* semaphore = static_cast<KCountSemaphore*>(handle);
    if (!semaphore)
        return 1;
    pthread_mutex_lock(&semaphore->mutex);
    KWaitResult result = semaphore->WaitUntil(DeadlineAfter(ms), [semaphore] { return semaphore->count > 0; });
    if (result == kwSignalled)
        --semaphore->count;
    pthread_mutex_unlock(&semaphore->mutex);
    return result == kwSignalled ? 0 : 1;
}

void KHostSystem::DeleteSemaphore(void* handle) {
    auto* semaphore = static_cast<KCountSemaphore*>(handle);
    if (!semaphore)
        return;
    semaphore->Destroy();
    delete semaphore;
}
