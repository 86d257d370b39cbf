/*
 * Reads the common fields of a format record byte by byte, so neither alignment nor the machine's
 * byte order matters, and gives the codecs one way to log a refusal.
 */
#include "codec/file/KWaveFormat.h"

#include "codec/KCodecLog.h"

namespace {

uint16_t U16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const unsigned char* p) {
    // The upper half is widened before the shift, as a promoted signed int could overflow there.
    return U16(p) | (static_cast<uint32_t>(U16(p + 2)) << 16);
}

}  // namespace

bool KWaveFormat::Read(const unsigned char* record, unsigned len, KWaveFormat& format) {
    // On failure the caller's format keeps its earlier values.
    if (record == nullptr || len < kMinimumBytes)
        return false;
    format.formatTag = U16(record);
    format.channels = U16(record + 2);
    format.sampleRate = U32(record + 4);
    format.byteRate = U32(record + 8);
    format.blockAlign = U16(record + 12);
    format.bitsPerSample = U16(record + 14);
    return true;
}

bool RefuseWaveFormat(const char* codec, const char* reason, unsigned value) {
    codec::CodecLogger().Notice("%s refuses the wave format: %s %u", codec, reason, value);
    return false;
}
