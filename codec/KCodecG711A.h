#pragma once
// G.711 A-law, one byte a sample.

#include <array>
#include <cstdint>

#include "codec/KBasicCodec.h"

namespace codec {

class KCodecG711A : public KBasicCodec<KCodecG711A, unsigned char> {
public:
    static constexpr int kWaveFormatId = 6;

    // G.711 compression of one sample.
    static char Linear2ALaw(short sample);
    // The expansion without the half step in the first segment (the file
    // codecs' table); the stream decoder uses the full G.711 expansion.
    static short ALaw2Linear(unsigned char code);

    // Code by the top 13 bits of a sample: ToALaw[(s >> 3) + 4096].
    static const std::array<uint8_t, 8192> ToALaw;
    // G.711 expansion of every code, with the half step of each segment.
    static const std::array<short, 256> ToLinear;

    static void EncodeSamples(const short* in, unsigned n, char* out);
    static void DecodeSamples(const char* in, unsigned n, short* out);
};

}  // namespace codec
