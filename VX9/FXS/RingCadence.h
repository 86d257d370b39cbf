#pragma once
// A ring cadence: ring (even positions) and pause (odd positions) times in
// milliseconds, with the figures the ring scheduler derives from it: the
// period, the longest pause and the length of one ring slot. The entries are
// kept rotated so that the longest pause comes last.

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"

class RingCadence : public std::vector<uint32_t> {
public:
    // A slot is never shorter than this, whatever the cadence's divisors.
    static constexpr uint32_t MinSlotTime = 50;

    RingCadence() = default;
    RingCadence(const std::vector<uint32_t>& times) { *this = times; }
    RingCadence(const RingCadence&) = default;
    virtual ~RingCadence() = default;

    RingCadence& operator=(const RingCadence&) = default;
    RingCadence& operator=(const std::vector<uint32_t>& times);

    uint32_t getPeriod() const { return period; }
    uint32_t getLongestPause() const { return longestPause; }
    uint32_t getSlotTime() const { return slotTime; }

    // ceil(a / b), 0 when b is 0.
    static uint32_t getSlots(uint32_t a, uint32_t b);
    uint32_t getSlots() const { return getSlots(period, slotTime); }
    uint32_t getSlots(uint32_t slot) const { return getSlots(period, slot); }
    // The slots of one period that hold rings, counted in slots of `slot` ms.
    uint32_t getActiveSlots(uint32_t slot) const { return getSlots(period - longestPause, slot); }

    // Whether lines of this cadence can share the slots of the reference.
    bool isSynchronizable(const RingCadence& reference) const;

    // "[" then every time as "%5d" separated by "," then "]".
    rozozi::kstring& toString(rozozi::kstring& text) const;
    rozozi::kstring toString() const;
    // The same text for a plain list of times, taken as written.
    static rozozi::kstring Format(const std::vector<uint32_t>& times);

    static uint32_t gcd(uint32_t a, uint32_t b);

private:
    // Position of the longest pause (the last of equal ones), -1 without pairs.
    int getPauseIndex() const;
    void sortStates();
    void analyse();

    uint32_t period = 0;
    uint32_t longestPause = 0;
    uint32_t slotTime = MinSlotTime;
};
