#pragma once
// One FSK caller-ID transmission as the caller-ID generator fills it and a
// transport sends it.

#include <cstdint>
#include <vector>

struct FSKGenParams {
    uint32_t format = 0;
    uint32_t modulation = 0;
    float attenuation = 1.0f;  // linear gain
    uint16_t seizureBits = 0;
    uint16_t markBits = 0;
    std::vector<uint8_t> data;
};
