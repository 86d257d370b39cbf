#pragma once
// Scope guards of the boot server: a local mutex held for a scope (and let
// go early where a step must run without it), and a descriptor closed on
// every way out.

#include <unistd.h>

#include "ROzozi/KHostSystem.h"

class KLocalHold {
public:
    explicit KLocalHold(void* mutex) : mutex(mutex) { Take(); }
    ~KLocalHold() { Release(); }
    KLocalHold(const KLocalHold&) = delete;
    KLocalHold& operator=(const KLocalHold&) = delete;
    void Take() {
        if (!held)
            KHostSystem::EnterLocalMutex(mutex);
        held = true;
    }
    void Release() {
        if (held)
            KHostSystem::LeaveLocalMutex(mutex);
        held = false;
    }

private:
    void* mutex;
    bool held = false;
};

class KFd {
public:
    explicit KFd(int fd) : fd(fd) {}
    ~KFd() {
        if (fd >= 0)
            close(fd);
    }
    KFd(const KFd&) = delete;
    KFd& operator=(const KFd&) = delete;
    const int fd;
};
