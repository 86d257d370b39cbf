/*
 * Turns 11.025 kHz file bytes into 8 kHz samples, one weighted pair of bytes for each sample.
 */
#include "codec/KCodecPCM11khz.h"

namespace codec {

// Each pair of weights adds up to 8, so a weighted sum lies between 0 and 2040.
const std::array<KCodecPCM11khz::KPhase, KCodecPCM11khz::kGroupSamples> KCodecPCM11khz::Coeffs = {{
    {4, 0, 4, 0},
    {5, 1, 3, 2},
    {2, 2, 6, 3},
    {7, 4, 1, 5},
    {4, 5, 4, 6},
    {1, 6, 7, 7},
    {6, 8, 2, 9},
    {3, 9, 5, 10},
}};

unsigned KCodecPCM11khz::DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control&,
                                        KScratchBuffer& scratch) {
    if (n < kGroupSamples)
        return 0;
    n -= n % kGroupSamples;
    unsigned bytes = kGroupBytes * (n / kGroupSamples);
    auto* data = reinterpret_cast<uint8_t*>(scratch.Get(bytes));
    unsigned got = rozozi::ReadFully(reader, data, bytes);
    // A short read still gives the samples whose two bytes arrived: 5 bytes give 8 * 5 / 11 = 3
    // samples, and the third needs offsets 2 and 3.
    unsigned produced = got < bytes ? SamplesOf(got) : n;
    // The extremes fit a short: sum 0 gives -32768, sum 2040 gives 32512.
    for (unsigned i = 0; i < produced; ++i) {
        // The mean of two neighbouring bytes, offset by 128 and scaled by 256.
        out[i] = static_cast<short>((static_cast<int>(WeightedSum(data, i)) - 1024) * 32);
    }
    return produced;
}

}  // namespace codec
