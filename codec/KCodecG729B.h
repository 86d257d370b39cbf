#pragma once
// G.729 Annex A with Annex B: packets of 160 samples (two frames), each
// frame sent as speech (10 bytes), SID (2 bytes) or not at all.

#include <cstdint>

#include "codec/KCodecG729.h"

namespace codec {

struct G729B_PacketControl {
    explicit G729B_PacketControl(bool wave);

    uint16_t packetSamples = 160;
    KG729Encoder encoder;
    KG729Decoder decoder;
};

class KCodecG729B : public KPacketCodec<KCodecG729B, G729B_PacketControl> {
public:
    static constexpr unsigned kPacketFrames = 2;

    static int Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control& c);
    // outSamples: the room on entry, as for every decoder.
    static int Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                      Control& c);
    static void DecodePacket(const char* in, unsigned bytes, short* out, Control* c);

    static unsigned GetEncodedSize(unsigned n, unsigned& remainder, const Control& c) {
        remainder = n % c.packetSamples;
        return KG729Encoder::kSpeechBytes * (n / c.packetSamples);
    }
    static int BlockAlign(const Control& c) { return c.packetSamples; }

    static unsigned EncodeToFile(const short*, unsigned, rozozi::KWriter&, Control&,
                                 KScratchBuffer&) {
        RefuseEncodeToFile("KCodecG729");
    }
    static unsigned DecodeFromFile(short*, unsigned n, rozozi::KReader&, Control& c,
                                   KScratchBuffer&) {
        return RefuseDecodeFromFile("KCodecG729", n, c.packetSamples);
    }
};

}  // namespace codec
