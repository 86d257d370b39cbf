#pragma once
// A recursive mutex of the process: the owning thread may lock it again and
// unlocks it as often.

#include "ROzozi/KMutex.h"

namespace rozozi {

class KThreadMutex : public KMutex, NonCopyable {
public:
    KThreadMutex();
    ~KThreadMutex() override;
    void Lock() override;
    void Unlock() override;
    // Takes the mutex only when no other thread holds it.
    bool TryLock();

private:
    void* mutex;
};

}  // namespace rozozi
