#pragma once
// A-law wave files (format 6): the bytes as they are.

#include "codec/file/KWaveFileCodec.h"

// The format check of the one-byte-a-sample formats: mono, 8 bits, block
// alignment 1.
bool CheckByteFormat(const char* codec, unsigned char* format, unsigned len);

class KCodec_ALAW_8K : public KWaveFileCodec {
public:
    KCodec_ALAW_8K();

    int Encode(unsigned char* src, unsigned char* dst, unsigned len) override;
    int Decode(unsigned char* src, unsigned char* dst, unsigned len) override;
    int EncodeToFile(unsigned char* src, unsigned char* scratch, FILE* file, unsigned len) override;
    int DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                       unsigned len) override;
    bool CheckFeatures(unsigned char* format, unsigned len) override;
};
