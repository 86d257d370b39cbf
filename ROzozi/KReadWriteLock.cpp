#include "ROzozi/KReadWriteLock.h"

#include <unordered_map>

namespace {
// Read depth per lock of the calling thread; entries live while held.
thread_local std::unordered_map<const KReadWriteLock*, int> readDepth;
}  // namespace

int& KReadWriteLock::ReadDepthOfThisThread() {
    return readDepth[this];
}

void KReadWriteLock::ForgetThisThread() {
    readDepth.erase(this);
}

void KReadWriteLock::LockReader() {
    int& depth = ReadDepthOfThisThread();
    if (depth > 0) {
        // Already a reader: waiting for the writer would wait for ourselves.
        ++depth;
        return;
    }
    std::unique_lock<std::mutex> hold(state);
    changed.wait(hold, [this] { return !writing && waitingWriters == 0; });
    ++readers;
    depth = 1;
}

void KReadWriteLock::UnlockReader() {
    auto it = readDepth.find(this);
    if (it == readDepth.end())
        return;
    if (--it->second > 0)
        return;
    ForgetThisThread();
    std::lock_guard<std::mutex> hold(state);
    if (--readers == 0)
        changed.notify_all();
}

void KReadWriteLock::LockWriter() {
    std::unique_lock<std::mutex> hold(state);
    ++waitingWriters;
    changed.wait(hold, [this] { return !writing && readers == 0; });
    --waitingWriters;
    writing = true;
}

void KReadWriteLock::UnlockWriter() {
    std::lock_guard<std::mutex> hold(state);
    writing = false;
    changed.notify_all();
}

int KReadWriteLock::WaitingWriters() {
    std::lock_guard<std::mutex> hold(state);
    return waitingWriters;
}
