#include "ROzozi/KReadWriteLock.h"

#include <array>

namespace {
// Read depth per lock of the calling thread; a slot lives while its lock is
// held. The table has no destructor: the exit handlers run after the main
// thread's thread-local objects are destroyed, and a library's unload hook
// still takes read locks then.
struct ReadSlot {
    const KReadWriteLock* lock;
    int depth;
};
constexpr size_t kReadSlots = 64;
thread_local std::array<ReadSlot, kReadSlots> readSlots{};
// Reads taken while every slot was in use: those locks are held without a
// depth, as a plain reader lock is.
thread_local int untrackedReads = 0;

ReadSlot* SlotOf(const KReadWriteLock* lock) {
    for (ReadSlot& slot : readSlots)
        if (slot.lock == lock)
            return &slot;
    return nullptr;
}
}  // namespace

int* KReadWriteLock::ReadDepthOfThisThread() {
    if (ReadSlot* slot = SlotOf(this))
        return &slot->depth;
    if (ReadSlot* slot = SlotOf(nullptr)) {
        *slot = {this, 0};
        return &slot->depth;
    }
    return nullptr;
}

void KReadWriteLock::ForgetThisThread() {
    if (ReadSlot* slot = SlotOf(this))
        *slot = {nullptr, 0};
}

void KReadWriteLock::LockReader() {
    int* depth = ReadDepthOfThisThread();
    if (depth && *depth > 0) {
        // Already a reader: waiting for the writer would wait for ourselves.
        ++*depth;
        return;
    }
    std::unique_lock<std::mutex> hold(state);
    changed.wait(hold, [this] { return !writing && waitingWriters == 0; });
    ++readers;
    if (depth)
        *depth = 1;
    else
        ++untrackedReads;
}

void KReadWriteLock::UnlockReader() {
    if (ReadSlot* slot = SlotOf(this)) {
        if (--slot->depth > 0)
            return;
        ForgetThisThread();
    } else if (untrackedReads > 0) {
        --untrackedReads;
    } else {
        return;
    }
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
