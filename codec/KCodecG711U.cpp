/*
 * Converts between 16-bit samples and mu-law bytes. The two free functions do the arithmetic, and
 * the sample loops only read tables filled from them during static initialisation.
 */
#include "codec/KCodecG711U.h"

namespace codec {
namespace {

constexpr int kSegmentEnd[8] = {255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
constexpr int kBias = 132;

// Every third sample value, so that each entry holds the code of the last
// value that falls into its range of eight.
std::array<uint8_t, 8192> BuildToULaw() {
    std::array<uint8_t, 8192> table{};
    // A stride of 3 meets each range of eight at least twice, so no entry stays unset; for 0 to 7
    // it meets 1, 4 and 7, and the code of 7 remains.
    for (int v = -32768; v <= 32767; v += 3)
        table[(v + 32768) >> 3] = linear2ulaw(v);
    return table;
}

std::array<short, 256> BuildToLinear() {
    std::array<short, 256> table{};
    for (int x = 0; x < 256; ++x)
        table[x] = ulaw2linear(static_cast<unsigned char>(x));
    return table;
}

}  // namespace

// The bias makes each segment start at a power of two. Example: 1000 becomes 1132, segment 3, with
// 1 in the low four bits; 0x31 ^ 0xFF gives 0xCE, which expands to 988. Biased values above 32767
// take the largest code of their sign.
unsigned char linear2ulaw(int sample) {
    int s = static_cast<short>(sample);
    int v = s < 0 ? kBias - s : s + kBias;
    int mask = s < 0 ? 0x7F : 0xFF;
    for (int k = 0; k < 8; ++k) {
        if (v <= kSegmentEnd[k])
            return static_cast<unsigned char>(((k << 4) | ((v >> (k + 3)) & 0x0F)) ^ mask);
    }
    return static_cast<unsigned char>(0x7F ^ mask);
}

short ulaw2linear(unsigned char code) {
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + kBias) << ((u & 0x70) >> 4);
    return static_cast<short>((u & 0x80) ? kBias - t : t - kBias);
}

const std::array<uint8_t, 8192> KCodecG711U::ToULaw = BuildToULaw();
const std::array<short, 256> KCodecG711U::ToLinear = BuildToLinear();

void KCodecG711U::EncodeSamples(const short* in, unsigned n, char* out) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = static_cast<char>(ToULaw[(in[i] >> 3) + 4096]);
}

void KCodecG711U::DecodeSamples(const char* in, unsigned n, short* out) {
    for (unsigned i = 0; i < n; ++i)
        out[i] = ToLinear[static_cast<unsigned char>(in[i])];
}

}  // namespace codec
