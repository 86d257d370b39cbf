#pragma once
// The FSK frequency set of a caller-ID detector: the detector's Modulation
// (0 Bell 202, 1 ITU-T V.23) as it is; transports pass it on unchanged.

#include <cstdint>

struct KDemodFSKFrequencies {
    enum Frequency : uint32_t { Bell202 = 0, V23 = 1 };
    static constexpr const char* NameOf(Frequency frequency) {
        constexpr const char* names[] = {"Bell202", "V23"};
        return frequency <= V23 ? names[frequency] : "unknown";
    }
};
