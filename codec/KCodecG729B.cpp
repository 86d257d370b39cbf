/*
 * Codes packets of two G.729 frames whose byte lengths vary with the frame type. No type is
 * transmitted: the decoder infers it from the bytes that remain, so it must be given whole
 * packets.
 */
#include "codec/KCodecG729B.h"

namespace codec {

G729B_PacketControl::G729B_PacketControl(bool wave) : encoder(G729EncoderVad(wave, true)) {}

int KCodecG729B::Encode(const short* in, unsigned n, char* out, unsigned& outBytes, Control& c) {
    // Any other length leaves outBytes and the encoder state untouched.
    if (n != c.packetSamples)
        return KCodec::kcsNothingDone;
    unsigned produced = 0;
    for (unsigned f = 0; f < kPacketFrames; ++f) {
        int type = c.encoder.Encode(in + f * KG729Encoder::kFrameSamples, out + produced);
        produced += KG729Encoder::BytesOf(type);
    }
    outBytes = produced;
    return KCodec::kcsDone;
}

void KCodecG729B::DecodePacket(const char* in, unsigned bytes, short* out, Control* c) {
    int type = bytes == KG729Encoder::kSpeechBytes ? kg729Speech
               : bytes == KG729Encoder::kSIDBytes  ? kg729SID
                                                   : kg729NotSent;
    c->decoder.Decode(in, type, out);
}

int KCodecG729B::Decode(const char* in, unsigned inBytes, short* out, unsigned& outSamples,
                        Control& c) {
    constexpr unsigned frame = KG729Encoder::kFrameSamples;
    const unsigned room = outSamples;
    unsigned written = 0;
    unsigned frames = 0;
    // Speech frames while ten bytes remain, then SID frames; a last single
    // byte is no frame.
    while (inBytes >= KG729Encoder::kSIDBytes) {
        if (room - written < frame) {
            outSamples = written;
            return KCodec::kcsRoomTooSmall;
        }
        // Twelve bytes are read as a speech frame and a SID frame; two bytes as one SID frame,
        // after which the loop below adds one frame that was not sent. An empty packet yields two
        // such frames.
        unsigned bytes = inBytes >= KG729Encoder::kSpeechBytes ? KG729Encoder::kSpeechBytes
                                                               : KG729Encoder::kSIDBytes;
        DecodePacket(in, bytes, out + written, &c);
        in += bytes;
        inBytes -= bytes;
        written += frame;
        ++frames;
    }
    // Frames of the packet that were not sent are filled in by the decoder.
    for (; frames < kPacketFrames; ++frames) {
        if (room - written < frame) {
            // Reports the samples already written; the decoder state has advanced past those
            // frames.
            outSamples = written;
            return KCodec::kcsRoomTooSmall;
        }
        DecodePacket(nullptr, 0, out + written, &c);
        written += frame;
    }
    outSamples = written;
    return KCodec::kcsDone;
}

}  // namespace codec
