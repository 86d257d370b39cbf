#pragma once
// The fields of a wave format record (the body of the "fmt " chunk) that
// the codecs check, read little-endian.

#include <cstdint>

struct KWaveFormat {
    static constexpr unsigned kMinimumBytes = 16;

    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;

    // False for a record shorter than the fields.
    static bool Read(const unsigned char* record, unsigned len, KWaveFormat& format);
};

// Logs why a format record is refused; returns false.
bool RefuseWaveFormat(const char* codec, const char* reason, unsigned value);
