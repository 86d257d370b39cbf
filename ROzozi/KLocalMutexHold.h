#pragma once
// Holds a local mutex of KHostSystem for one scope.

#include "ROzozi/KHostSystem.h"

class KLocalMutexHold {
public:
    explicit KLocalMutexHold(void* lock) : mutex(lock) { KHostSystem::EnterLocalMutex(mutex); }
    ~KLocalMutexHold() { KHostSystem::LeaveLocalMutex(mutex); }
    KLocalMutexHold(const KLocalMutexHold&) = delete;
    KLocalMutexHold& operator=(const KLocalMutexHold&) = delete;

private:
    void* mutex;
};
