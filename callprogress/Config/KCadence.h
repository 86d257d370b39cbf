#pragma once
// One tone cadence that the call-progress analysis recognises: a named
// on/off pattern with a letter, and the API event it raises in each dial
// stage of the analysis.

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"

namespace YAML {
class Node;
}

class KCadence {
public:
    static constexpr int DialStageCount = 4;  // Idle, WaitDialTone, WaitConnect, Connected
    static constexpr uint32_t DefaultTolerance = 50;

    // The event of each dial stage for a cadence type.
    static void EventsOfType(uint32_t type, uint32_t (&events)[DialStageCount]);

    // How many leading measured durations (ms) lie within the tolerance of
    // the cadence's times; stops at the first that does not, and at the
    // ending 0 of the times.
    int Match(const uint32_t* measured, int count) const;

    uint32_t events[DialStageCount] = {};
    char letter = 'A';
    uint32_t tolerance = DefaultTolerance;
    uint32_t type = 0;
    // The on/off times, repeated as configured, then one 0 that ends them.
    std::vector<uint32_t> times;
    rozozi::kstring name;

    bool operator==(const KCadence&) const = default;
};

// Reads one cadence mapping; the letter is set by the caller beforehand.
void operator>>(YAML::Node const& node, KCadence& cadence);
