#pragma once
// 8-bit unsigned PCM wave files at 11.025 kHz, read only and resampled to
// 8 kHz: 11 file bytes give 8 A-law bytes.

#include "codec/file/KCodec_PCM_8K.h"

class KCodec_PCM_11K : public KCodec_PCM_8K {
public:
    KCodec_PCM_11K();

    // len outputs from 11 bytes for every 8.
    int Decode(unsigned char* src, unsigned char* dst, unsigned len) override;
    // len is taken in whole groups of 8; a short read gives 8 outputs for
    // every 11 bytes that arrived.
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
};
