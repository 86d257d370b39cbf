/*
 * Supplies temporary files, A-law sine tones and raw wave format records, and reads written files
 * back for comparison. The tones are made as 16-bit samples at 8000 Hz and then coded one by one.
 * Reading back takes the current position as the file's length and returns to the end, so a test
 * can check a file between two writes.
 */
#pragma once
// Temporary stdio files and A-law tones for the wave-file codec tests.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "codec/KCodecG711A.h"

namespace filecodec::test {

// unique_ptr calls its deleter only for a non-null pointer, so a failed tmpfile never reaches
// fclose.
struct KFileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using KFile = std::unique_ptr<FILE, KFileCloser>;

inline KFile TempFile() {
    return KFile(std::tmpfile());
}

inline std::vector<uint8_t> Contents(FILE* file) {
    std::fflush(file);
    // The position stands for the size, so anything beyond it is left out; call this after
    // writing, not after a rewind.
    long end = std::ftell(file);
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    std::rewind(file);
    size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    // Besides moving to the end, the seek is what stdio requires before a write may follow a read.
    std::fseek(file, 0, SEEK_END);
    return bytes;
}

inline uint32_t U32At(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is widened to unsigned first, as shifting a promoted int by 24 could reach its
    // sign bit.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

inline std::vector<short> Tone(unsigned samples, double hz = 1000, double amplitude = 8000) {
    std::vector<short> out(samples);
    for (unsigned i = 0; i < samples; ++i)
        out[i] = static_cast<short>(std::lround(amplitude * std::sin(2 * M_PI * hz * i / 8000)));
    return out;
}

inline std::vector<uint8_t> ALawTone(unsigned samples, double hz = 1000, double amplitude = 8000) {
    std::vector<uint8_t> out;
    for (short s : Tone(samples, hz, amplitude))
        out.push_back(static_cast<uint8_t>(codec::KCodecG711A::Linear2ALaw(s)));
    return out;
}

// A wave format record: tag, channels, rate, byte rate, block alignment, bits.
inline std::vector<uint8_t> FormatRecord(uint16_t tag, uint16_t channels, uint32_t rate,
                                         uint32_t byteRate, uint16_t blockAlign, uint16_t bits,
                                         unsigned size = 16) {
    std::vector<uint8_t> r;
    auto u16 = [&](uint16_t v) {
        r.push_back(v & 0xFF);
        r.push_back(v >> 8);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(tag);
    u16(channels);
    u32(rate);
    u32(byteRate);
    u16(blockAlign);
    u16(bits);
    // The size may also cut the record: 15 drops the high byte of the bits field, and more than 16
    // adds zeros.
    r.resize(size, 0);
    return r;
}

}  // namespace filecodec::test
