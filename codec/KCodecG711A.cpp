/*
 * Converts between 16-bit samples and A-law bytes by table lookup. The two tables are filled
 * during static initialisation, the encoding one from Linear2ALaw and the decoding one from
 * ExpandALaw, so static objects in other source files must not rely on them in their constructors.
 */
#include "codec/KCodecG711A.h"

namespace codec {
namespace {

// Upper ends of the eight G.711 segments.
constexpr int kSegmentEnd[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

int SegmentOf(int magnitude) {
    for (int k = 0; k < 8; ++k) {
        if (magnitude <= kSegmentEnd[k])
            return k;
    }
    return 8;
}

std::array<uint8_t, 8192> BuildToALaw() {
    std::array<uint8_t, 8192> table{};
    for (int i = 0; i < 8192; ++i) {
        // Entry i takes the code of the lowest of the eight samples that share it: -16 to -9 all
        // use the code of -16.
        table[i] =
            static_cast<uint8_t>(KCodecG711A::Linear2ALaw(static_cast<short>(-32768 + 8 * i)));
    }
    return table;
}

// G.711 A-law decoding with the reconstruction at the middle of each step.
short ExpandALaw(unsigned char code) {
    int c = code ^ 0x55;
    int t = ((c & 0x0F) << 4) + 8;
    int segment = (c & 0x70) >> 4;
    if (segment >= 1)
        t = (t + 0x100) << (segment - 1);
    return static_cast<short>((c & 0x80) ? t : -t);
}

std::array<short, 256> BuildToLinear() {
    std::array<short, 256> table{};
    for (int x = 0; x < 256; ++x)
        table[x] = ExpandALaw(static_cast<unsigned char>(x));
    return table;
}

}  // namespace

const std::array<uint8_t, 8192> KCodecG711A::ToALaw = BuildToALaw();
const std::array<short, 256> KCodecG711A::ToLinear = BuildToLinear();

// The mask sets the sign bit for samples from 0 up and inverts the even bits. Example: 1000 lies
// in segment 2, 1000 >> 5 leaves 15 in the low four bits, and 0x2F ^ 0xD5 gives 0xFA, which
// ToLinear expands to 1008.
char KCodecG711A::Linear2ALaw(short sample) {
    int mask = sample >= 0 ? 0xD5 : 0x55;
    int magnitude = sample >= 0 ? sample : -static_cast<int>(sample);
    int segment = SegmentOf(magnitude);
    // Only -32768 gets here, as its magnitude 32768 exceeds the last segment; it takes the largest
    // negative code.
    if (segment > 7)
        return static_cast<char>(0x7F ^ mask);
    int shift = segment == 0 ? 4 : segment + 3;
    int code = (segment << 4) | ((magnitude >> shift) & 0x0F);
    return static_cast<char>(code ^ mask);
}

short KCodecG711A::ALaw2Linear(unsigned char code) {
    int c = code ^ 0x55;
    int t = (c & 0x0F) << 4;
    int segment = (c & 0x70) >> 4;
    if (segment >= 1)
        t = (t + 0x108) << (segment - 1);
    return static_cast<short>((c & 0x80) ? t : -t);
}

void KCodecG711A::EncodeSamples(const short* in, unsigned n, char* out) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = static_cast<char>(ToALaw[(in[i] >> 3) + 4096]);
}

void KCodecG711A::DecodeSamples(const char* in, unsigned n, short* out) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = ToLinear[static_cast<unsigned char>(in[i])];
}

}  // namespace codec
