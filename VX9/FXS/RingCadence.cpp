/*
 * Turns a list of ring and pause times into the period, longest pause and slot length used for
 * slot accounting. Assigning a plain list runs analyse, which sums the period, rotates the entries
 * and picks the slot; the figures are not updated when entries are changed through the vector's
 * own methods.
 */
#include "VX9/FXS/RingCadence.h"

#include <numeric>

RingCadence& RingCadence::operator=(const std::vector<uint32_t>& times) {
    std::vector<uint32_t>::operator=(times);
    analyse();
    return *this;
}

uint32_t RingCadence::getSlots(uint32_t a, uint32_t b) {
    if (b == 0)
        return 0;
    return a / b + (a % b ? 1 : 0);
}

uint32_t RingCadence::gcd(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

bool RingCadence::isSynchronizable(const RingCadence& reference) const {
    return period == reference.period &&
           reference.getSlots() >= getSlots(period, reference.slotTime);
}

rozozi::kstring RingCadence::Format(const std::vector<uint32_t>& times) {
    rozozi::kstring text("[");
    for (size_t i = 0; i < times.size(); ++i)
        text.AppendFormat(i ? ",%5u" : "%5u", times[i]);
    text += "]";
    return text;
}

rozozi::kstring& RingCadence::toString(rozozi::kstring& text) const {
    text = Format(*this);
    return text;
}

rozozi::kstring RingCadence::toString() const {
    rozozi::kstring text;
    return toString(text);
}

int RingCadence::getPauseIndex() const {
    int index = -1;
    for (size_t i = 1; i < size(); i += 2)
        if (index < 0 || (*this)[i] >= (*this)[index])
            index = static_cast<int>(i);
    return index;
}

// {400, 2000, 400, 200} becomes {400, 200, 400, 2000}. The base-class assignment is needed, as the
// class's own would call analyse again.
void RingCadence::sortStates() {
    const int pause = getPauseIndex();
    if (pause < 0)
        return;
    std::vector<uint32_t> rotated(size());
    for (size_t k = 0; k < size(); ++k)
        rotated[k] = (*this)[(k + 1 + pause) % size()];
    std::vector<uint32_t>::operator=(rotated);
}

void RingCadence::analyse() {
    // A cadence written as the same ring pair repeated is that pair once.
    while (size() > 2 && (*this)[0] == (*this)[size() - 2] && (*this)[1] == (*this)[size() - 1])
        resize(size() - 2);
    period = std::accumulate(begin(), end(), 0u);
    const int pause = getPauseIndex();
    longestPause = pause < 0 ? 0 : (*this)[pause];
    sortStates();
    const uint32_t rings = period - longestPause;
    // {1000, 4000} gives the common divisor 1000 and so 5 slots. {3000, 2000} rings longer than it
    // pauses, so the whole 5000 ms is one slot.
    slotTime = longestPause < rings ? period : gcd(rings, longestPause);
    if (slotTime < MinSlotTime)
        slotTime = MinSlotTime;
}
