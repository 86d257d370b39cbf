#pragma once
// The ring-slot accounting of one group of FXS lines: the reference
// cadence's period is cut into slots, and at most `maximum per slot` lines
// of the group ring in any slot, so that the group's ring generator is
// never overloaded. The counter's clock starts when its first line starts
// ringing after a moment with none.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/FXS/RingCadence.h"

class FxsRingInterface;

class RingingCounter {
public:
    static constexpr uint8_t DefaultMaxPerSlot = 4;
    // Lead times above this never get slots.
    static constexpr uint32_t MaxLead = 10000;
    // Added to the lead of a line that joins lines already ringing.
    static constexpr uint32_t LeadMargin = 100;

    RingingCounter(uint32_t index, std::recursive_mutex& lock) : index(index), lock(lock) {}

    void setReference(const RingCadence& cadence);
    const RingCadence& getReference() const { return reference; }
    void setMaxPerSlot(uint8_t maximum) { maxPerSlot = maximum; }
    uint32_t getIndex() const { return index; }

    void onFirstRing();
    uint32_t getCurrentOffset() const;
    uint32_t getCurrentSlot() const;
    uint32_t getNextSlotDelay() const;
    // ms from now to the start of the line's first slot; -1 without slots.
    int getStartDelay(FxsRingInterface& line) const;

    bool allocSlots(FxsRingInterface& line, uint32_t lead, bool balance);
    bool activate(FxsRingInterface& line);
    bool freeSlots(FxsRingInterface& line);

    uint32_t getSlotCount() const { return static_cast<uint32_t>(slots.size()); }
    uint8_t getSlotUsage(uint32_t slot) const { return slots.at(slot); }
    uint8_t getRingingLines() const { return ringingLines; }
    bool isFirstRingPending() const { return firstRingPending; }
    // "[ n, n, ...] " then the current slot and offset, or "< No rings > ".
    rozozi::kstring usageText() const;

private:
    uint32_t Now() const;
    // The slots the line occupies from `first`: its active slots when it
    // is synchronizable, every slot otherwise.
    uint32_t OccupiedSlots(const FxsRingInterface& line) const;
    bool Fits(uint32_t first, uint32_t count) const;
    void Add(uint32_t first, uint32_t count, int delta);
    uint32_t LeastOccupiedFrom(uint32_t first) const;

    std::vector<uint8_t> slots;
    uint32_t index;
    bool firstRingPending = true;
    std::recursive_mutex& lock;
    uint8_t maxPerSlot = 0;
    uint8_t ringingLines = 0;
    uint32_t timeReference = 0;
    RingCadence reference;
};

// The counters of one device, in counter-index order.
using RingingCounters = std::vector<std::unique_ptr<RingingCounter>>;
// One RingingCounters per device, in device-index order.
using RingingDevices = std::vector<std::unique_ptr<RingingCounters>>;
