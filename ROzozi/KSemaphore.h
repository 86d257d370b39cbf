#pragma once
// A counting semaphore: unnamed (this process, never above its maximum) or
// named (shared between processes through the system's named semaphores).

#include <semaphore.h>

#include <string>

#include "ROzozi/kstring.h"

namespace rozozi {

class KSemaphore {
public:
    // Unnamed, count 0.
    explicit KSemaphore(unsigned int maximum);
    // Named, value 0 when created. create: this object creates the name
    // afresh (replacing one left behind) and removes it when destroyed;
    // otherwise it opens the name, creating it when missing.
    KSemaphore(std::string name, unsigned int maximum, bool create);
    virtual ~KSemaphore();
    KSemaphore(const KSemaphore&) = delete;
    KSemaphore& operator=(const KSemaphore&) = delete;

    // True when a unit was taken within ms (4294967295: unnamed waits
    // without limit).
    virtual bool Wait(unsigned int ms);
    virtual void Release();

    const kstring& Name() const { return name; }
    // A named semaphore that could be neither created nor opened waits for
    // nothing and releases nothing.
    bool IsUsable() const { return named ? namedHandle != SEM_FAILED : handle != nullptr; }

private:
    bool WaitNamed(unsigned int ms);

    kstring name;
    bool named = false;
    unsigned int maximum = 0;
    void* handle = nullptr;
    sem_t* namedHandle = SEM_FAILED;
    bool owner = false;
};

}  // namespace rozozi
