#pragma once
// The call directions allowed on each of the 30 channels of an R2 link.

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstdint>

class KR2Channels {
public:
    static constexpr unsigned Count = 30;

    enum KDirection : uint32_t {
        krdIncoming = 1,
        krdOutgoing = 2,
        krdBoth = 3,
    };
    static const char* GetStringDirection(uint32_t direction);

    KR2Channels() { values.fill(krdBoth); }

    // Throws KBaseException for a channel above 29.
    uint32_t& operator[](unsigned channel);
    uint32_t operator[](unsigned channel) const;

    bool operator==(const KR2Channels&) const = default;

private:
    std::array<uint32_t, Count> values;
};

// Reads a "Channels" mapping: "Default" for every channel, and "0" to "29"
// for single channels; each value must be a direction 1 to 3.
void operator>>(YAML::Node const& node, KR2Channels& channels);
