#include "VX9/KEventBufferList.h"

#include <algorithm>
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
    taken.store(added.load(std::memory_order_acquire), std::memory_order_release);
    inOverflow = false;
}

int KEventBufferList::Queued() const {
    // The oldest read first: added only grows, so the difference is never
    // negative, and never more than a full ring.
    const uint64_t oldest = taken.load(std::memory_order_acquire);
    const uint64_t count = added.load(std::memory_order_acquire) - oldest;
    return static_cast<int>(std::min(count, static_cast<uint64_t>(SlotCount)));
}

void KEventBufferList::Add(const unsigned char* buffer) {
    Add(buffer, Now());
}

void KEventBufferList::Add(const unsigned char* buffer, uint64_t now) {
    const uint64_t at = added.load(std::memory_order_relaxed);
    const bool overflowed = DropOldestIfFull(at);
    if (!overflowed)
        inOverflow = false;
    Slot& slot = slots[Position(at)];
    if (slot.buffer && size > 0)
        std::memcpy(slot.buffer.get(), buffer, static_cast<size_t>(size));
    slot.tick = static_cast<uint32_t>(now);
    added.store(at + 1, std::memory_order_release);
    if (!overflowed || inOverflow)
        return;
    inOverflow = true;
    if (!reports.Due(now))
        return;
    throw KBaseException("Circular event buffer overflow, buffer ignored H%d T%d C%d",
                         Position(at + 1), Position(taken.load()), Queued());
}

bool KEventBufferList::DropOldestIfFull(uint64_t at) {
    uint64_t oldest = taken.load(std::memory_order_acquire);
    while (at - oldest >= static_cast<uint64_t>(SlotCount))
        if (Claim(oldest))
            return true;
    return false;
}

bool KEventBufferList::Claim(uint64_t& oldest) {
    return taken.compare_exchange_strong(oldest, oldest + 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire);
}

bool KEventBufferList::TakeOldest(unsigned char* into, size_t bytes, uint32_t& tick) {
    uint64_t oldest = taken.load(std::memory_order_acquire);
    while (oldest != added.load(std::memory_order_acquire)) {
        const Slot& slot = slots[Position(oldest)];
        std::memcpy(into, slot.buffer.get(), bytes);
        const uint32_t stamp = slot.tick;
        if (Claim(oldest)) {
            tick = stamp;
            return true;
        }
    }
    return false;
}

KEventBufferList::Slot* KEventBufferList::PopTail() {
    uint64_t oldest = taken.load(std::memory_order_acquire);
    while (oldest != added.load(std::memory_order_acquire))
        if (Claim(oldest))
            return &slots[Position(oldest)];
    return nullptr;
}
