#pragma once
// The exchange side of one simulated FXO line, as the line chips of the
// FXO modules see it: line feed present or not, ringing, polarity, and the
// loop voltage and current that follow from these and the chip's hook
// (about 48 V idle, 6 V and 25 mA with the loop closed, the sign following
// the polarity). A test may force raw loop readings instead, and script
// changes over time: each step runs once Advance has reached its time.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace obxsim {

class KObxFxoLine {
public:
    void SetFeed(bool present);
    void SetRinging(bool on);
    void ReversePolarity();
    // A telephone in parallel off-hook (what a monitoring tap sees as in use).
    void SetInUse(bool inUse);
    // Raw readings in place of the modelled ones, until ClearLoop.
    void SetLoop(int8_t volts, int16_t milliamps);
    void ClearLoop();

    void At(uint32_t ms, std::function<void(KObxFxoLine&)> step);
    void Advance(uint32_t ms);

    bool Feed();
    bool Ringing();
    bool Reversed();
    bool InUse();
    // Reversals so far: a chip compares it with the last count it saw.
    uint32_t Reversals();
    int8_t Voltage(bool offHook);
    int16_t Current(bool offHook);

private:
    std::recursive_mutex lock;
    bool feed = true, ringing = false, reversed = false, inUse = false;
    uint32_t reversals = 0;
    std::optional<std::pair<int8_t, int16_t>> forced;
    uint32_t now = 0;
    std::multimap<uint32_t, std::function<void(KObxFxoLine&)>> script;
};

}  // namespace obxsim
