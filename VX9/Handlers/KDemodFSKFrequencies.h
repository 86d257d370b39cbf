#pragma once
// The FSK frequency set of a caller-ID detector; transports pass it on
// unchanged.

#include <cstdint>

struct KDemodFSKFrequencies {
    enum Frequency : uint32_t { V23 = 0, Bell202 = 1 };
    static constexpr const char* NameOf(Frequency frequency) {
        constexpr const char* names[] = {"V23", "Bell202"};
        return frequency <= Bell202 ? names[frequency] : "unknown";
    }
};
