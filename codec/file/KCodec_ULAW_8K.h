#pragma once
// mu-law wave files (format 7), converted code by code from and to A-law.

#include <array>
#include <cstdint>

#include "codec/file/KWaveFileCodec.h"

class KCodec_ULAW_8K : public KWaveFileCodec {
public:
    KCodec_ULAW_8K();

    // The G.711 code conversions between the two laws.
    static const std::array<uint8_t, 256> aLaw_uLaw;
    static const std::array<uint8_t, 256> uLaw_aLaw;

    int Encode(unsigned char* src, unsigned char* dst, unsigned len) override;
    int Decode(unsigned char* src, unsigned char* dst, unsigned len) override;
    int EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file, unsigned len) override;
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
    bool CheckFeatures(unsigned char* format, unsigned len) override;
};
