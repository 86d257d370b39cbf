/*
 * Passes single frames to the G.729 encoder and decoder, and holds the refusals of wave framing
 * and file coding that the codec with voice activity detection uses too.
 */
#include "codec/KCodecG729.h"

namespace codec {

bool G729EncoderVad(bool wave, bool vad) {
    if (wave)
        throw KCodecException("G.729 does not support wave file.");
    return vad;
}

void RefuseEncodeToFile(const char* codec) {
    throw KCodecException("%s does not support encoding to file", codec);
}

// A request shorter than one frame is answered with 0 samples; only a larger one throws.
unsigned RefuseDecodeFromFile(const char* codec, unsigned samples, unsigned frameSamples) {
    if (samples < frameSamples)
        return 0;
    throw KCodecException("%s dows not support decoding from file", codec);
}

G729_PacketControl::G729_PacketControl(bool wave) : encoder(G729EncoderVad(wave, false)) {}

void KCodecG729::EncodePacket(const short* frame, char* out, Control* c) {
    // Without voice activity detection every frame is a speech frame.
    c->encoder.Encode(frame, out);
}

void KCodecG729::DecodePacket(const char* in, short* out, Control* c) {
    c->decoder.Decode(in, kg729Speech, out);
}

}  // namespace codec
