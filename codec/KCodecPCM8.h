/*
 * Converts by keeping the high byte of a sample and moving zero to 128.
 */
#pragma once
// 8-bit unsigned linear samples (offset 128).

#include "codec/KBasicCodec.h"

namespace codec {

class KCodecPCM8 : public KBasicCodec<KCodecPCM8, unsigned char> {
public:
    static constexpr int kWaveFormatId = 1;

    static void EncodeSamples(const short* in, unsigned n, char* out) {
        // The low 8 bits are lost: 1000 >> 8 is 3, stored as 131, which decodes to 3 * 256 = 768.
        for (unsigned i = 0; i < n; ++i)
            out[i] = static_cast<char>(((in[i] >> 8) + 128) & 0xFF);
    }
    static void DecodeSamples(const char* in, unsigned n, short* out) {
        for (unsigned i = 0; i < n; ++i) {
            out[i] = static_cast<short>((static_cast<unsigned char>(in[i]) - 128) * 256);
        }
    }
};

}  // namespace codec
