/*
 * Spreads ringing lines over the slots of a reference period. allocSlots reserves slots and tells
 * the line its first one, activate starts the shared clock with the first line and wakes the
 * scheduler, and freeSlots takes the reservation back. The current offset stays 0 until that clock
 * runs, and start times are worked out from it.
 */
#include "VX9/FXS/RingingCounter.h"

#include <cstdio>

#include "ROzozi/KClock.h"
#include "VX9/FXS/FxsRingInterface.h"
#include "VX9/FXS/KFXSRingThread.h"

uint32_t RingingCounter::Now() const {
    return static_cast<uint32_t>(rozozi::KClock::Current().NowMs());
}

// resize zeroes only added slots and keeps existing counts, so the reference is set before any
// line reserves slots.
void RingingCounter::setReference(const RingCadence& cadence) {
    reference = cadence;
    slots.resize(reference.getSlots(), 0);
}

void RingingCounter::onFirstRing() {
    if (!firstRingPending)
        return;
    timeReference = Now();
    firstRingPending = false;
}

uint32_t RingingCounter::getCurrentOffset() const {
    if (ringingLines == 0 || firstRingPending || reference.getPeriod() == 0)
        return 0;
    return (Now() - timeReference) % reference.getPeriod();
}

uint32_t RingingCounter::getCurrentSlot() const {
    return getCurrentOffset() / reference.getSlotTime();
}

// At offset 1300 with 1000 ms slots, slot 1 is running and the next starts in 700 ms.
uint32_t RingingCounter::getNextSlotDelay() const {
    if (ringingLines == 0)
        return 0;
    return (getCurrentSlot() + 1) * reference.getSlotTime() - getCurrentOffset();
}

int RingingCounter::getStartDelay(FxsRingInterface& line) const {
    if (!line.holdsSlots())
        return -1;
    uint32_t start = reference.getPeriod() * line.getPeriodOffset() +
                     reference.getSlotTime() * line.getFirstSlot();
    const uint32_t offset = getCurrentOffset();
    // With a 5000 ms period, 1000 ms slots, first slot 1 and offset 3200, the start at 1000 has
    // passed; it moves to 6000, giving 2800.
    if (offset > start)
        start += reference.getPeriod();
    return static_cast<int>(start - offset);
}

// A line that cannot be synchronized may ring in any slot, so it is counted in all of them.
uint32_t RingingCounter::OccupiedSlots(const FxsRingInterface& line) const {
    return line.isSynchronizable() ? line.getActiveSlots() : getSlotCount();
}

bool RingingCounter::Fits(uint32_t first, uint32_t count) const {
    const uint32_t n = getSlotCount();
    for (uint32_t k = 0; k < count; ++k)
        if (slots[(first + k) % n] >= maxPerSlot)
            return false;
    return true;
}

// Nothing limits the counts here, so a removal must cover exactly the slots of an earlier
// addition.
void RingingCounter::Add(uint32_t first, uint32_t count, int delta) {
    const uint32_t n = getSlotCount();
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t& used = slots[(first + k) % n];
        used = static_cast<uint8_t>(used + delta);
    }
}

uint32_t RingingCounter::LeastOccupiedFrom(uint32_t first) const {
    const uint32_t n = getSlotCount();
    uint32_t best = first;
    for (uint32_t k = 1; k < n; ++k) {
        const uint32_t slot = (first + k) % n;
        if (slots[slot] < slots[best])
            best = slot;
    }
    return best;
}

bool RingingCounter::allocSlots(FxsRingInterface& line, uint32_t lead, bool balance) {
    if (line.holdsSlots() || line.getActiveSlots() == 0 || slots.empty())
        return false;
    std::lock_guard<std::recursive_mutex> hold(lock);
    const bool ringing = ringingLines > 0;
    if (ringing)
        lead += LeadMargin;
    if (lead > MaxLead)
        return false;
    const uint32_t delay = getNextSlotDelay();
    const uint32_t slotTime = reference.getSlotTime();
    const uint32_t current = getCurrentSlot();
    uint32_t start = 0;
    uint32_t remaining = lead;
    // At offset 1300 with 1000 ms slots and a lead of 2100 including the margin, delay is 700 and
    // 1400 remain. One more slot leaves 400, so later is 2 and start is 4, which begins 2700 ms
    // from now.
    if (lead > delay) {
        uint32_t later = ringing ? 1 : 0;
        remaining = ringing ? lead - delay : lead;
        while (remaining > slotTime) {
            remaining -= slotTime;
            ++later;
        }
        start = current + later + 1;
    } else {
        start = ringing ? current + 1 : 0;
    }
    const uint32_t n = getSlotCount();
    // start may lie in a later period: with 5 slots, 7 becomes slot 2 of the next one.
    uint32_t first = start % n;
    const uint32_t offset = start / n;
    const uint32_t count = OccupiedSlots(line);
    if (count < n) {
        if (balance && remaining == 0)
            first = LeastOccupiedFrom(first);
        uint32_t tries = 0;
        while (tries < n && !Fits(first, count)) {
            first = (first + 1) % n;
            ++tries;
        }
        if (tries == n)
            return false;
    } else if (!Fits(0, n)) {
        return false;
    }
    Add(count < n ? first : 0, count, +1);
    line.setSlot(first, offset);
    if (ringingLines++ == 0)
        firstRingPending = true;
    return true;
}

bool RingingCounter::activate(FxsRingInterface& line) {
    line.setWaiting(false);
    if (!line.holdsSlots())
        return false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        onFirstRing();
        line.init();
        line.setCadenceIndexToLast();
    }
    // Called after the scope has released the lock: instance() takes the singleton's lock, which
    // destroy holds while it waits for a worker that may need this one.
    KFXSRingThread::instance().resume(&line, true);
    return true;
}

bool RingingCounter::freeSlots(FxsRingInterface& line) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!line.holdsSlots()) {
        line.setWaiting(false);
        return false;
    }
    // Read before clearCadence, so that the same slots are given back as were taken.
    const uint32_t count = OccupiedSlots(line);
    Add(count < getSlotCount() ? line.getFirstSlot() : 0, count, -1);
    line.clearCadence();
    --ringingLines;
    return true;
}

rozozi::kstring RingingCounter::usageText() const {
    rozozi::kstring text = "[";
    char piece[32];
    for (size_t i = 0; i < slots.size(); ++i) {
        std::snprintf(piece, sizeof piece, i ? ",%2d" : "%2d", slots[i]);
        text += piece;
    }
    text += "] ";
    if (ringingLines == 0) {
        text += "< No rings > ";
    } else {
        std::snprintf(piece, sizeof piece, "%2u @ %5ums ", getCurrentSlot(), getCurrentOffset());
        text += piece;
    }
    return text;
}
