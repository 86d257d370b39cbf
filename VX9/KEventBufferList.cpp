#include "VX9/KEventBufferList.h"

#include <cstring>

#include "ROzozi/KBaseException.h"

KEventOverflowReports& KEventOverflowReports::Process() {
    static KEventOverflowReports reports;
    return reports;
}

bool KEventOverflowReports::Due(uint64_t now) {
    std::lock_guard<std::mutex> hold(mutex);
    if (logged && now - lastLog <= MinInterval)
        return false;
    logged = true;
    lastLog = now;
    return true;
}

KEventBufferList::KEventBufferList(rozozi::KClock* ringClock, KEventOverflowReports& overflow)
    : clock(ringClock), reports(overflow) {}

uint64_t KEventBufferList::Now() const {
    return (clock ? *clock : rozozi::KClock::Current()).NowMs();
}

void KEventBufferList::SetBufSize(int bufferSize, int extra) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    Clear();
    size = bufferSize;
    for (Slot& slot : slots)
        slot.buffer = std::make_unique<unsigned char[]>(static_cast<size_t>(bufferSize + extra));
}

void KEventBufferList::Clear() {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    head = tail = 0;
    queued.store(0, std::memory_order_release);
    inOverflow = false;
}

int KEventBufferList::Queued() const {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    return queued;
}

void KEventBufferList::Add(const unsigned char* buffer) {
    Add(buffer, Now());
}

void KEventBufferList::Add(const unsigned char* buffer, uint64_t now) {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    const bool overflowed = queued.load(std::memory_order_relaxed) > 0 && head == tail;
    if (overflowed)
        tail = Next(tail);
    else
        inOverflow = false;
    Slot& slot = slots[head];
    if (slot.buffer && size > 0)
        std::memcpy(slot.buffer.get(), buffer, static_cast<size_t>(size));
    slot.tick = static_cast<uint32_t>(now);
    head = Next(head);
    if (!overflowed)
        Count(+1);
    if (!overflowed || inOverflow)
        return;
    inOverflow = true;
    if (!reports.Due(now))
        return;
    throw KBaseException("Circular event buffer overflow, buffer ignored H%d T%d C%d", head, tail,
                         queued.load());
}

bool KEventBufferList::TakeOldest(unsigned char* into, size_t bytes, uint32_t& tick) {
    // Only a taker empties the ring: one found empty here has nothing yet
    // for this pass, and a buffer added right after wakes the next one.
    if (queued.load(std::memory_order_acquire) == 0)
        return false;
    std::lock_guard<std::recursive_mutex> hold(mutex);
    const Slot* oldest = TakeTail();
    if (!oldest)
        return false;
    std::memcpy(into, oldest->buffer.get(), bytes);
    tick = oldest->tick;
    return true;
}

KEventBufferList::Slot* KEventBufferList::PopTail() {
    std::lock_guard<std::recursive_mutex> hold(mutex);
    return TakeTail();
}

KEventBufferList::Slot* KEventBufferList::TakeTail() {
    if (queued.load(std::memory_order_relaxed) == 0)
        return nullptr;
    Slot* oldest = &slots[tail];
    tail = Next(tail);
    Count(-1);
    return oldest;
}
