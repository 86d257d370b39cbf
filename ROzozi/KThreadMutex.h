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

private:
    void* mutex;
};

}  // namespace rozozi
