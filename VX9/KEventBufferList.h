#pragma once
// The ring of raw event buffers of one board interface: the reading thread
// adds each buffer as read from the board, the dispatcher takes the oldest
// one to decode it. A full ring drops its oldest buffer for the new one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "ROzozi/KClock.h"

// Overflow reporting shared by the rings of a process: each ring reports
// once per run of overflowing adds, and all rings together at most once
// every ten seconds.
struct KEventOverflowReports {
    static constexpr uint64_t MinInterval = 10000;  // ms
    std::mutex mutex;
    bool logged = false;
    uint64_t lastLog = 0;

    // Whether a report is due now; if so it counts as made.
    bool Due(uint64_t now);

    static KEventOverflowReports& Process();
};

class KEventBufferList {
public:
    static constexpr int SlotCount = 200;

    struct Slot {
        std::unique_ptr<unsigned char[]> buffer;
        uint32_t tick = 0;
    };

    // The clock stamps the buffers and paces the reports (the clock in force
    // when null).
    explicit KEventBufferList(rozozi::KClock* clock = nullptr,
                              KEventOverflowReports& reports = KEventOverflowReports::Process());
    KEventBufferList(const KEventBufferList&) = delete;
    KEventBufferList& operator=(const KEventBufferList&) = delete;

    // Clears the ring and gives every slot size + extra bytes, of which
    // size are copied per buffer.
    void SetBufSize(int size, int extra);
    // Copies one buffer into the ring. On the first add of an overflow run
    // throws KBaseException naming head, tail and count (at most one report
    // every ten seconds); the buffer is queued all the same. A caller that
    // has just read the ring's clock passes its reading in milliseconds: one
    // read per buffer instead of two on the board's busiest path.
    void Add(const unsigned char* buffer);
    void Add(const unsigned char* buffer, uint64_t nowMs);
    // The oldest queued slot, taken out of the ring; null when empty. The
    // slot stays valid until the ring wraps onto it.
    Slot* PopTail();
    // Takes the oldest queued buffer out of the ring and copies its first
    // bytes into `into` under one hold of the lock (the reading thread may
    // wrap onto the slot right after); false when the ring is empty.
    bool TakeOldest(unsigned char* into, size_t bytes, uint32_t& tick);
    void Clear();
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

    int Queued() const;

private:
    static int Next(int position) { return (position + 1) % SlotCount; }
    uint64_t Now() const;
    // Under the lock: one buffer more or less.
    void Count(int change) {
        queued.store(queued.load(std::memory_order_relaxed) + change, std::memory_order_release);
    }
    // The oldest slot taken out of the ring, under the caller's hold of the
    // lock; null when empty.
    Slot* TakeTail();

    Slot slots[SlotCount];
    int head = 0;
    int tail = 0;
    // Changed under the lock; read without it by a taker that finds the
    // ring empty, the last call of every dispatch pass.
    std::atomic<int> queued{0};
    int size = 0;
    mutable std::recursive_mutex mutex;
    rozozi::KClock* clock;
    KEventOverflowReports& reports;
    // This ring's run of overflowing adds: another ring's adds neither end
    // nor start it.
    bool inOverflow = false;
};
