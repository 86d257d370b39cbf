#pragma once
// Holds a lock for the life of a scope and releases exactly what it took,
// also when an exception passes.

#include <pthread.h>

#include "ROzozi/KMutex.h"

namespace rozozi {

class KContextMutex : NonCopyable {
public:
    explicit KContextMutex(KMutex& mutex) : KContextMutex(&mutex) {}
    // A null mutex holds nothing.
    explicit KContextMutex(KMutex* mutex);
    // A raw system mutex, for the few places below the KMutex family.
    explicit KContextMutex(pthread_mutex_t* raw);
    ~KContextMutex();

    bool IsLocked() const { return locked; }

private:
    KMutex* mutex = nullptr;
    pthread_mutex_t* raw = nullptr;
    bool locked = false;
    bool constructed = false;
};

}  // namespace rozozi
