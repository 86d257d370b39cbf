/*
 * Carries A-law bytes between memory and wave files unchanged: encoding and decoding are plain
 * copies, and the file methods hand the caller's buffer straight to stdio without using the
 * scratch buffer. It also holds the format check that the PCM and mu-law codecs call for their own
 * one-byte samples.
 */
#include "codec/file/KCodec_ALAW_8K.h"

#include <cstring>

#include "codec/file/KWaveFormat.h"

// Neither the format tag nor the sample rate is looked at here, so the caller must have matched
// those already. The first field that fails is the one logged.
bool CheckByteFormat(const char* codec, unsigned char* format, unsigned len) {
    KWaveFormat f;
    if (!KWaveFormat::Read(format, len, f))
        return RefuseWaveFormat(codec, "record bytes", len);
    if (f.channels != 1)
        return RefuseWaveFormat(codec, "channels", f.channels);
    if (f.bitsPerSample != 8)
        return RefuseWaveFormat(codec, "bits a sample", f.bitsPerSample);
    if (f.blockAlign != 1)
        return RefuseWaveFormat(codec, "block alignment", f.blockAlign);
    return true;
}

KCodec_ALAW_8K::KCodec_ALAW_8K()
    : KWaveFileCodec(8000, 1.0, {true, true, true, true}, LawTemplate(6)) {}

int KCodec_ALAW_8K::Encode(unsigned char* src, unsigned char* dst, unsigned len) {
    // memmove allows src and dst to overlap or be the same buffer.
    std::memmove(dst, src, len);
    return static_cast<int>(len);
}

int KCodec_ALAW_8K::Decode(unsigned char* src, unsigned char* dst, unsigned len) {
    std::memmove(dst, src, len);
    return static_cast<int>(len);
}

int KCodec_ALAW_8K::EncodeToFile(unsigned char* src, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    return static_cast<int>(std::fwrite(src, 1, len, file));
}

int KCodec_ALAW_8K::DecodeFromFile(unsigned char* dst, unsigned char*, FILE* file, unsigned len) {
    if (file == nullptr)
        return 0;
    return static_cast<int>(std::fread(dst, 1, len, file));
}

bool KCodec_ALAW_8K::CheckFeatures(unsigned char* format, unsigned len) {
    return CheckByteFormat("A-law", format, len);
}
