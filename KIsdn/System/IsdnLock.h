#pragma once
// Holds one of the stack's local mutexes (a KHostSystem handle) for a scope.

#include "ROzozi/KHostSystem.h"

class IsdnLock {
public:
    explicit IsdnLock(void* mutex) : mutex(mutex) { KHostSystem::EnterLocalMutex(mutex); }
    ~IsdnLock() { KHostSystem::LeaveLocalMutex(mutex); }
    IsdnLock(const IsdnLock&) = delete;
    IsdnLock& operator=(const IsdnLock&) = delete;

private:
    void* mutex;
};
