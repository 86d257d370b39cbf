#pragma once
// 8-bit unsigned linear samples at 11.025 kHz, read from files and resampled
// to 8 kHz: every 11 file bytes give 8 output samples.

#include <array>
#include <cstdint>

#include "codec/KPacketCodec.h"

namespace codec {

struct KPCM11khz_PacketControl {
    // Requests are rounded to whole groups, so no file byte is carried over.
    explicit KPCM11khz_PacketControl(bool /*wave*/) {}
};

class KCodecPCM11khz : public KPacketCodec<KCodecPCM11khz, KPCM11khz_PacketControl> {
public:
    static constexpr unsigned kGroupSamples = 8;
    static constexpr unsigned kGroupBytes = 11;

    // Per output phase: weight A, offset A, weight B, offset B (weights in eighths).
    struct KPhase {
        uint8_t weightA, offsetA, weightB, offsetB;
    };
    static const std::array<KPhase, kGroupSamples> Coeffs;

    // The weighted mean of the two file bytes of output sample i, in the
    // 0..255 range of the bytes scaled by 8.
    static unsigned WeightedSum(const uint8_t* bytes, unsigned i) {
        const KPhase& p = Coeffs[i % kGroupSamples];
        const uint8_t* group = bytes + kGroupBytes * (i / kGroupSamples);
        return p.weightA * group[p.offsetA] + p.weightB * group[p.offsetB];
    }
    // Output samples of g file bytes.
    static unsigned SamplesOf(unsigned bytes) { return kGroupSamples * bytes / kGroupBytes; }

    int WaveFormatId() const override { return 1; }
    int SampleRate() const override { return 11025; }

    static int Encode(const short*, unsigned, char*, unsigned&, Control&) {
        throw KCodecException("KCodecPCM11khz dows not support stream encoding");
    }
    static int Decode(const char*, unsigned, short*, unsigned&, Control&) {
        throw KCodecException("KCodecPCM11khz dows not support stream decoding");
    }
    static unsigned EncodeToFile(const short*, unsigned, rozozi::KWriter&, Control&,
                                 KScratchBuffer&) {
        throw KCodecException("KCodecPCM11khz does not support encoding to file");
    }
    static unsigned DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch);

    static unsigned GetEncodedSize(unsigned n, unsigned& remainder, const Control&) {
        remainder = n % kGroupSamples;
        return kGroupBytes * (n / kGroupSamples);
    }
    static int ByteRate(const Control&) { return 11000; }
    static int BlockAlign(const Control&) { return kGroupBytes; }
    static int BitsPerSample(const Control&) { return 8; }
};

}  // namespace codec
