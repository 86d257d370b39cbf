#pragma once
// The family of the sample-by-sample codecs: one encoded sample per linear
// sample, no state between calls. The codec type supplies EncodeSamples,
// DecodeSamples and its wave format tag.

#include "codec/KCodecHelper.h"
#include "codec/KCodecInterface.h"

namespace codec {

template <typename Codec, typename Sample>
class KBasicCodec : public KCodecInterface {
public:
    struct KBasicControl {
        explicit KBasicControl(bool /*wave*/) {}
    };
    using Control = KBasicControl;
    static constexpr bool kBasic = true;
    static constexpr const char* kEncodeRoomError = "Not enough space to put encoded data";
    static constexpr const char* kDecodeRoomError = "Not enough space to put decoded data";

    static int Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control&) {
        if (outBytes / sizeof(Sample) < n)
            throw KCodecException("%s", Codec::kEncodeRoomError);
        Codec::EncodeSamples(in, n, out);
        outBytes = n * sizeof(Sample);
        return KCodec::kcsDone;
    }
    static int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                      Control&) {
        unsigned n = inBytes / sizeof(Sample);
        if (outSamples < n)
            throw KCodecException("%s", Codec::kDecodeRoomError);
        Codec::DecodeSamples(in, n, out);
        outSamples = n;
        return KCodec::kcsDone;
    }
    static unsigned EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer& scratch) {
        unsigned bytes = n * sizeof(Sample);
        char* buffer = scratch.Get(bytes);
        Encode(in, n, buffer, bytes, c);
        return writer.Write(buffer, bytes) ? bytes : 0;
    }
    static unsigned DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch) {
        if (n == 0)
            return 0;
        unsigned bytes = n * sizeof(Sample);
        char* buffer = scratch.Get(bytes);
        unsigned got = rozozi::ReadFully(reader, buffer, bytes);
        unsigned samples = n;
        Decode(buffer, got, out, samples, c);
        return samples;
    }
    static unsigned GetEncodedSize(unsigned n, unsigned& remainder, const Control&) {
        remainder = 0;
        return n * sizeof(Sample);
    }
    static int ByteRate(const Control&) { return 8000 * sizeof(Sample); }
    static int BlockAlign(const Control&) { return sizeof(Sample); }
    static int BitsPerSample(const Control&) { return 8 * sizeof(Sample); }
    static void SetParam(unsigned, void*, Control&) {}

    int WaveFormatId() const override { return Codec::kWaveFormatId; }
};

}  // namespace codec
