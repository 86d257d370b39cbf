#pragma once
// Holds a rozozi mutex for the life of a scope.

#include "ROzozi/KMutex.h"

class KMutexHold {
public:
    explicit KMutexHold(rozozi::KMutex& m) : mutex(m) { mutex.Lock(); }
    ~KMutexHold() { mutex.Unlock(); }
    KMutexHold(const KMutexHold&) = delete;
    KMutexHold& operator=(const KMutexHold&) = delete;

private:
    rozozi::KMutex& mutex;
};
