#pragma once
// Turns one layout of a TDM sample block into the other: with stride = the
// block size of one channel it turns channel blocks into interleaved
// samples, with stride = the channel count the reverse.

#include <cstdint>

namespace audio {

class Interlacer {
public:
    Interlacer(uint32_t stride, uint32_t total) : stride(stride), total(total) {}

    // Copies total bytes: output byte k comes from a source position that
    // starts at 0, moves on by stride and, past the end, goes back to the
    // next column.
    void Run(uint8_t* destination, const uint8_t* source) const {
        uint32_t position = 0;
        for (uint32_t k = 0; k < total; ++k) {
            destination[k] = source[position];
            position += stride;
            if (position >= total)
                position -= total - 1;
        }
    }

private:
    uint32_t stride;
    uint32_t total;
};

}  // namespace audio
