#pragma once
// The system-on-chip's EDMA controller and its shared RAM, as the serial
// audio ports use them:
// - 64 channels, each tied to the event of the same number, and 128
//   parameter sets (PaRAM, 32 bytes each: the channels' own sets 0..63 and
//   free slots 64..127), with links between sets;
// - A-synchronised transfers only: each event moves ACNT bytes between
//   memory and a peripheral's data port, steps the addresses by their
//   B-indexes and counts BCNT down; at the end of a set (CCNT 1) the
//   transfer-complete callback of the completion code's channel is due
//   (when enabled) and the linked set is loaded (link 0xFFFF: none, the
//   channel then ignores further events);
// - the chip's 128 KiB shared RAM at bus address 0x80000000, of which the
//   first 64 KiB are the kernel's SRAM pool; the rest belongs to the packet
//   engine (its packet buffer at 0x800108D0).
// A transfer that reaches memory outside the shared RAM, or a set the
// model does not run (AB-synchronised, CCNT other than 1), ends the test
// program: a driver doing that would corrupt the module's memory.

#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "kos_host.h"

namespace soc {

class KEdma {
public:
    static constexpr unsigned Channels = 64;
    static constexpr unsigned Sets = 128;
    static constexpr uint32_t SharedRamBase = 0x80000000;
    static constexpr uint32_t SharedRamSize = 0x20000;
    static constexpr uint32_t SramPoolSize = 0x10000;
    static constexpr uint32_t NoLink = 0xFFFF;

    // A completed set: the callback due, and where the set wrote or read.
    struct KCompletion {
        kos_edma_callback callback = nullptr;
        unsigned channel = 0;
        void* data = nullptr;
        uint32_t memoryStart = 0;  // the memory side's first byte
        uint32_t bytes = 0;
    };

    void Reset();

    int AllocChannel(int event, kos_edma_callback callback, void* data, int queue);
    void FreeChannel(unsigned channel);
    int AllocSlot(int slot);
    void FreeSlot(unsigned slot);
    void SetTransfer(unsigned slot, uint16_t acnt, uint16_t bcnt, uint16_t ccnt, uint16_t rld);
    void SetSrc(unsigned slot, uint32_t address);
    void SetDest(unsigned slot, uint32_t address);
    void SetSrcIndex(unsigned slot, int16_t bidx, int16_t cidx);
    void SetDestIndex(unsigned slot, int16_t bidx, int16_t cidx);
    kos_edma_param Read(unsigned slot);
    void Write(unsigned slot, const kos_edma_param& param);
    void Link(unsigned from, unsigned to);
    int Start(unsigned channel);
    void Stop(unsigned channel);
    void ClearEvent(unsigned channel);
    void Clean(unsigned channel);

    // One event of a started channel whose set has the peripheral address
    // on its other side: moves ACNT bytes from memory to the peripheral
    // (toPeripheral) or back. False when the channel does not take it.
    // A completed set fills completion (callback null when none is due).
    bool Event(unsigned channel, uint32_t peripheral, bool toPeripheral,
               std::vector<uint8_t>& bytes, KCompletion& completion, bool& completed);

    void* SramAlloc(size_t size, uint32_t* bus);
    void SramFree(void* memory, size_t size);
    // The shared RAM at a bus address (null outside it).
    uint8_t* Memory(uint32_t bus, size_t size);
    size_t SramAllocations();

    // What the tests look at and inject.
    bool ChannelAllocated(unsigned channel);
    bool ChannelStarted(unsigned channel);
    int ChannelQueue(unsigned channel);
    size_t SlotsAllocated();
    std::set<int> refusedEvents;
    unsigned slotsLeft = Sets;  // slot allocations still granted
    bool sramRefused = false;

private:
    struct Channel {
        bool allocated = false;
        bool started = false;
        kos_edma_callback callback = nullptr;
        void* data = nullptr;
        int queue = 0;
        uint32_t setStart = 0;  // memory side of the running set
        uint32_t moved = 0;     // bytes the running set moved so far
    };
    static kos_edma_param NullSet();
    kos_edma_param& Set(unsigned slot);

    std::mutex lock;
    std::vector<kos_edma_param> sets;
    std::vector<Channel> channels;
    std::vector<bool> slots;
    std::vector<uint8_t> sharedRam;
    // SRAM pool allocations: offset -> size.
    std::vector<std::pair<uint32_t, uint32_t>> sram;
};

}  // namespace soc
