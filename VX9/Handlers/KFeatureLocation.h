#pragma once
// The side of a channel that a volume or gain setting acts on.

#include <cstdint>

struct KFeatureLocation {
    enum Location : uint32_t { Input = 0, Output = 1, Player = 2 };
    static constexpr const char* NameOf(Location location) {
        constexpr const char* names[] = {"Input", "Output", "Player"};
        return location <= Player ? names[location] : "unknown";
    }
};
