#pragma once
// G.729 Annex A: 10-byte frames of 80 samples, stream coding only.

#include "codec/KG729Decoder.h"
#include "codec/KG729Encoder.h"
#include "codec/KPacketCodec.h"
#include "codec/KPendingSamples.h"

namespace codec {

struct G729_PacketControl {
    static constexpr unsigned kPendingCapacity = KG729Encoder::kFrameSamples;

    explicit G729_PacketControl(bool wave);

    KPendingSamples<kPendingCapacity> pending;
    KG729Encoder encoder;
    KG729Decoder decoder;
};

// The voice activity setting of a G.729 encoder, once wave framing, which
// neither G.729 codec has, is refused.
bool G729EncoderVad(bool wave, bool vad);

// The file coding refusals of the stream-only frame codecs.
[[noreturn]] void RefuseEncodeToFile(const char* codec);
unsigned RefuseDecodeFromFile(const char* codec, unsigned samples, unsigned frameSamples);

class KCodecG729 : public KPacketCodec<KCodecG729, G729_PacketControl> {
public:
    static unsigned FrameSamples(const Control&) { return KG729Encoder::kFrameSamples; }
    static unsigned FrameBytes(const Control&) { return KG729Encoder::kSpeechBytes; }
    static int BlockAlign(const Control&) { return KG729Encoder::kFrameSamples; }

    static void EncodePacket(const short* frame, char* out, Control* c);
    static void DecodePacket(const char* in, short* out, Control* c);

    static unsigned EncodeToFile(const short*, unsigned, rozozi::KWriter&, Control&,
                                 KScratchBuffer&) {
        RefuseEncodeToFile("KCodecG729");
    }
    static unsigned DecodeFromFile(short*, unsigned n, rozozi::KReader&, Control&,
                                   KScratchBuffer&) {
        return RefuseDecodeFromFile("KCodecG729", n, KG729Encoder::kFrameSamples);
    }
};

}  // namespace codec
