/*
 * Plays 8-bit unsigned PCM by looking up each byte in a table of A-law codes, filled once at
 * construction. The protected constructor lets a derived codec reuse that table with another rate.
 */
#include "codec/file/KCodec_PCM_8K.h"

#include "codec/KCodecG711A.h"
#include "codec/file/KCodec_ALAW_8K.h"

KCodec_PCM_8K::KCodec_PCM_8K() : KCodec_PCM_8K(8000, 1.0) {}

KCodec_PCM_8K::KCodec_PCM_8K(int bytesPerSecond, double fileBytesPerALawByte)
    : KCodec(bytesPerSecond, fileBytesPerALawByte, 44, {false, true, false, true}) {
    // Spreads the unsigned bytes over the signed 16-bit range: 0 gives -32767, 128 gives 1 and 255
    // gives 32513, so the cast to short never overflows.
    for (int j = 0; j < 256; ++j)
        toALaw[j] = static_cast<uint8_t>(Linear2ALaw(static_cast<short>(256 * j - 32767)));
}

char KCodec_PCM_8K::Linear2ALaw(short sample) {
    return codec::KCodecG711A::Linear2ALaw(sample);
}

int KCodec_PCM_8K::Decode(unsigned char* src, unsigned char* dst, unsigned len) {
    for (unsigned i = 0; i < len; ++i)
        dst[i] = toALaw[src[i]];
    return static_cast<int>(len);
}

int KCodec_PCM_8K::DecodeFromFile(unsigned char* dst, unsigned char* scratch, FILE* file,
                                  unsigned len) {
    if (file == nullptr || scratch == nullptr)
        return 0;
    auto got = static_cast<unsigned>(std::fread(scratch, 1, len, file));
    return Decode(scratch, dst, got);
}

bool KCodec_PCM_8K::CheckFeatures(unsigned char* format, unsigned len) {
    return CheckByteFormat("PCM", format, len);
}
