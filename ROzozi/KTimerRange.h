#pragma once
// The range a protocol's recommendation gives a timer, in ms.

#include <cstdint>
#include <limits>

namespace config {

// A timer that has no range in its recommendation takes the whole of u32.
struct KTimerRange {
    uint32_t min = 0;
    uint32_t max = std::numeric_limits<uint32_t>::max();
    constexpr bool Contains(uint32_t ms) const { return ms >= min && ms <= max; }
};

}  // namespace config
