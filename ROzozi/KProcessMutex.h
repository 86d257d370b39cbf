#pragma once
// A mutex shared between processes over a named semaphore. The semaphore
// starts at 0, that is locked: the side that sets up the shared resource
// releases it when the resource is ready.

#include <string>

#include "ROzozi/KMutex.h"
#include "ROzozi/KSemaphore.h"

namespace rozozi {

class KProcessMutex : public KMutex {
public:
    KProcessMutex(std::string name, unsigned int maximum, bool create)
        : semaphore(std::move(name), maximum, create) {}
    void Lock() override { semaphore.Wait(4294967295u); }
    void Unlock() override { semaphore.Release(); }
    // False when the system refused the semaphore (a name it cannot take).
    bool IsUsable() const { return semaphore.IsUsable(); }

private:
    KSemaphore semaphore;
};

}  // namespace rozozi
