#pragma once
// 8-bit unsigned PCM wave files at 8 kHz (format 1), read only.

#include <array>
#include <cstdint>

#include "codec/file/KCodec.h"

class KCodec_PCM_8K : public KCodec {
public:
    KCodec_PCM_8K();

    static char Linear2ALaw(short sample);

    int Decode(unsigned char* src, unsigned char* dst, unsigned len) override;
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
    bool CheckFeatures(unsigned char* format, unsigned len) override;

protected:
    KCodec_PCM_8K(int bytesPerSecond, double fileBytesPerALawByte);

    // A-law code of each unsigned 8-bit sample.
    std::array<uint8_t, 256> toALaw{};
};
