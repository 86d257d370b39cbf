/*
 * Copies and mixes 16-bit samples; coding is a plain byte copy, since the encoded form is the
 * memory form.
 */
#include "codec/KCodecPCM16.h"

#include <algorithm>
#include <cstring>

namespace codec {
namespace {

short SaturatedSum(short a, short b) {
    // The sum is formed as int, so 30000 + 10000 reaches the clamp as 40000 and becomes 32767
    // instead of wrapping.
    return static_cast<short>(std::clamp(static_cast<int>(a) + b, -32768, 32767));
}

}  // namespace

void KCodecPCM16::Copy(short* dst, const short* src, unsigned n) {
    // The two ranges may overlap, unlike those of EncodeSamples and DecodeSamples.
    std::memmove(dst, src, n * sizeof(short));
}

void KCodecPCM16::Mix(short* dst, const short* a, const short* b, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        dst[i] = SaturatedSum(a[i], b[i]);
}

void KCodecPCM16::Mix(short* dst, const short* src, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        dst[i] = SaturatedSum(dst[i], src[i]);
}

void KCodecPCM16::EncodeSamples(const short* in, unsigned n, char* out) {
    std::memcpy(out, in, n * sizeof(short));
}

void KCodecPCM16::DecodeSamples(const char* in, unsigned n, short* out) {
    std::memcpy(out, in, n * sizeof(short));
}

}  // namespace codec
