#include "ROzozi/KContextMutex.h"

namespace rozozi {

KContextMutex::KContextMutex(KMutex* held) : mutex(held), constructed(true) {
    if (!mutex)
        return;
    mutex->Lock();
    locked = true;
}

KContextMutex::KContextMutex(pthread_mutex_t* held) : raw(held), constructed(true) {
    if (!raw)
        return;
    pthread_mutex_lock(raw);
    locked = true;
}

KContextMutex::~KContextMutex() {
    if (!locked)
        return;
    if (mutex)
        mutex->Unlock();
    else
        pthread_mutex_unlock(raw);
    locked = false;
}

}  // namespace rozozi
