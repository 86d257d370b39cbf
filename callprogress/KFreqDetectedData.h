#pragma once
// One tone detection as a detector reports it.

#include <cstdint>

struct KFreqDetectedData {
    uint32_t frequency0 = 0;
    int32_t frequency1 = 0;  // 0 for a single tone
    int32_t tone = 0;
    uint32_t duration = 0;  // ms
    bool begin = false;     // true when the tone starts, false when it ends
};
