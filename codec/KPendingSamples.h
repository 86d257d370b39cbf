#pragma once
// Samples kept between calls: the start of a frame still incomplete, or
// decoded samples that the caller has not asked for yet.

#include <algorithm>
#include <array>
#include <cstring>

namespace codec {

template <unsigned N>
struct KPendingSamples {
    static constexpr unsigned kCapacity = N;
    std::array<short, N> samples{};
    unsigned count = 0;

    // Appends up to the room left; returns how many were taken.
    unsigned Append(const short* in, unsigned n) {
        unsigned take = std::min(n, N - count);
        std::memcpy(samples.data() + count, in, take * sizeof(short));
        count += take;
        return take;
    }
    // Moves up to n samples from the front to out; returns how many.
    unsigned Take(short* out, unsigned n) {
        unsigned take = std::min(n, count);
        std::memcpy(out, samples.data(), take * sizeof(short));
        std::memmove(samples.data(), samples.data() + take, (count - take) * sizeof(short));
        count -= take;
        return take;
    }
};

}  // namespace codec
