#pragma once
// The standing batch of trunk framer register reads: every register the
// framer software polls is queued once, the whole batch is read in one burst
// by its owner's periodic Execute, and FpgaRegisterCache::Get serves the
// registers from the reply of the last burst without a transfer of their
// own.
//
// The batch always ends with one collision trailer [A9 00 CC] right behind
// the last queued read; `used` stops before it, so the next queued read
// takes its place and appends a new one.

#include <atomic>
#include <cstdint>

#include "ROzozi/KThreadMutex.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"

class FpgaBurstReader {
public:
    static constexpr uint32_t kCapacity = 2048;
    static constexpr int kRegisters = 256;

    FpgaBurstReader();
    ~FpgaBurstReader();
    FpgaBurstReader(const FpgaBurstReader&) = delete;
    FpgaBurstReader& operator=(const FpgaBurstReader&) = delete;

    // Queues a register read; the position of its answer byte, 0 when the
    // batch has no room (links 0 to 3 only).
    int Add(int link, int reg);
    // Queues again, compacted, every register queued so far; false when one
    // of them does not fit.
    bool Rebuild();
    // Sends the batch and checks its collision trailer; false when the
    // transfer failed.
    bool Execute();

    // The answer position of a queued register, 0 when not queued.
    int Position(int link, int reg) const;
    // The reply byte at a position; 0xCC at or beyond the capacity.
    uint8_t Answer(int position) const;
    // Empties the batch and forgets every queued register.
    void Clear();

    const uint32_t capacity = kCapacity;
    uint8_t* const begin;
    uint8_t* cursor;
    uint8_t* const reply;
    uint8_t send[kCapacity];
    uint8_t replies[kCapacity];
    uint32_t used = 0;
    int16_t page[kFpgaPagedLinks];
    std::atomic<int16_t> positions[kFpgaPagedLinks][kRegisters];
    rozozi::KThreadMutex mutex;

private:
    friend struct FpgaRegisterCache;
    void Empty();
};

struct FpgaRegisterCache {
    // The value of the framer register: from the last burst once queued,
    // otherwise read directly and queued for the following bursts.
    static uint8_t Get(FpgaBurstReader& reader, int link, int reg);
};
