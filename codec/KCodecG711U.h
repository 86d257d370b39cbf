#pragma once
// G.711 mu-law, one byte a sample.

#include <array>
#include <cstdint>

#include "codec/KBasicCodec.h"

namespace codec {

// G.711 mu-law compression of a sample taken as 16-bit signed, and expansion.
unsigned char linear2ulaw(int sample);
short ulaw2linear(unsigned char code);

class KCodecG711U : public KBasicCodec<KCodecG711U, unsigned char> {
public:
    static constexpr int kWaveFormatId = 7;

    // Code by the top 13 bits of a sample, indexed as the A-law table.
    static const std::array<uint8_t, 8192> ToULaw;
    static const std::array<short, 256> ToLinear;

    static void EncodeSamples(const short* in, unsigned n, char* out);
    static void DecodeSamples(const char* in, unsigned n, short* out);
};

}  // namespace codec
