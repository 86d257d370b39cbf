#pragma once
// A recursive mutex of the process: the owning thread may lock it again and
// unlocks it as often.

#include <pthread.h>

#include "ROzozi/KMutex.h"

namespace rozozi {

// Final and its unlock in line: a log line releases its writer's lock right
// after its write(2), where every further call costs.
class KThreadMutex final : public KMutex, NonCopyable {
public:
    KThreadMutex();
    ~KThreadMutex() override;
    void Lock() override;
    void Unlock() override {
        if (mutex) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex));
    }
    // Takes the mutex only when no other thread holds it.
    bool TryLock() {
        return mutex && pthread_mutex_trylock(static_cast<pthread_mutex_t*>(mutex)) == 0;
    }

private:
    void* mutex;
};

}  // namespace rozozi
