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
    // size are copied per buffer. Not while buffers are added or taken.
    void SetBufSize(int size, int extra);
    // Copies one buffer into the ring; one thread adds at a time (the
    // board's reading thread). On the first add of an overflow run throws
    // KBaseException naming head, tail and count (at most one report every
    // ten seconds); the buffer is queued all the same. A caller that has
    // just read the ring's clock passes its reading in milliseconds: one
    // read per buffer instead of two on the board's busiest path.
    void Add(const unsigned char* buffer);
    void Add(const unsigned char* buffer, uint64_t nowMs);
    // The oldest queued slot, taken out of the ring; null when empty. The
    // slot stays valid until the ring wraps onto it.
    Slot* PopTail();
    // Takes the oldest queued buffer out of the ring and copies its first
    // bytes into `into`; false when the ring is empty. A copy that the
    // reading thread overwrote meanwhile (it dropped that buffer as the
    // oldest of a full ring) is not taken: the next oldest is.
    bool TakeOldest(unsigned char* into, size_t bytes, uint32_t& tick);
    void Clear();
    void Lock() { mutex.lock(); }
    void Unlock() { mutex.unlock(); }

    int Queued() const;

private:
    uint64_t Now() const;
    static int Position(uint64_t count) { return static_cast<int>(count % SlotCount); }
    // The reading thread, about to write the buffer number `at`: a full
    // ring's oldest buffer leaves it (unless a taker took it meanwhile);
    // whether it was dropped.
    bool DropOldestIfFull(uint64_t at);
    // The oldest buffer's number taken from `oldest` on; false when a
    // taker or the reading thread took it first (oldest then says which
    // is the oldest now).
    bool Claim(uint64_t& oldest);

    Slot slots[SlotCount];
    // Buffers are numbered as they come; buffer n sits in slot n % SlotCount.
    // Added so far: written by the adding thread once the buffer is in its
    // slot. The oldest queued: moved on, with a compare-and-swap, by the
    // taker of a buffer or by the add that drops it. Neither takes a lock:
    // a taker copies its slot first and keeps the copy only when its swap
    // succeeds, which the add that would write over that slot must wait for.
    std::atomic<uint64_t> added{0};
    std::atomic<uint64_t> taken{0};
    int size = 0;
    // Held by SetBufSize, Clear and the callers of Lock.
    mutable std::recursive_mutex mutex;
    rozozi::KClock* clock;
    KEventOverflowReports& reports;
    // This ring's run of overflowing adds: another ring's adds neither end
    // nor start it. The adding thread's own.
    bool inOverflow = false;
};
