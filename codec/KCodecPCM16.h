#pragma once
// 16-bit signed linear samples in host byte order, and the saturating sample
// arithmetic of the mixers.

#include "codec/KBasicCodec.h"

namespace codec {

class KCodecPCM16 : public KBasicCodec<KCodecPCM16, short> {
public:
    static constexpr int kWaveFormatId = 1;
    static constexpr const char* kEncodeRoomError = "Buffer overflow (encode PCM16)";
    static constexpr const char* kDecodeRoomError = "Buffer overflow (decode PCM16)";

    static void Copy(short* dst, const short* src, unsigned n);
    // dst[i] = a[i] + b[i], saturated to the 16-bit range.
    static void Mix(short* dst, const short* a, const short* b, unsigned n);
    // dst[i] += src[i], saturated.
    static void Mix(short* dst, const short* src, unsigned n);

    static void EncodeSamples(const short* in, unsigned n, char* out);
    static void DecodeSamples(const char* in, unsigned n, short* out);
};

}  // namespace codec
