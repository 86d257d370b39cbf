/*
 * Wraps the GSM library, with separate states for encoding and decoding. The wave flag given at
 * construction fixes the framing: it sets the WAV49 option on both states and a nonzero
 * frameBytes, by which the packet methods handle two frames a call instead of one. File coding
 * runs the same packet methods through the block file helpers.
 */
#include "codec/KCodecGSM.h"

#include <gsm.h>

#include "codec/KBlockFileCoder.h"

namespace codec {
namespace {

gsm_state* CreateState(bool wave) {
    gsm state = gsm_create();
    if (state == nullptr)
        throw KCodecException("GSM codec initialization failed");
    if (wave) {
        int on = 1;
        gsm_option(state, GSM_OPT_WAV49, &on);
    }
    return state;
}

KBlockFormat FileFormat(const GSM_PacketControl& c) {
    return {KCodecGSM::FrameSamples(c), KCodecGSM::FrameBytes(c)};
}

}  // namespace

void GSM_PacketControl::StateDeleter::operator()(gsm_state* state) const {
    gsm_destroy(state);
}

// If creating the decoder throws, the encoder already made is released by its deleter.
GSM_PacketControl::GSM_PacketControl(bool wave)
    : encoder(CreateState(wave)), decoder(CreateState(wave)), frameBytes(wave ? 65 : 0) {}

void KCodecGSM::EncodePacket(const short* frame, char* out, Control* c) {
    // The library reads the samples only; its interface lacks the const.
    auto* samples = const_cast<gsm_signal*>(frame);
    auto* bytes = reinterpret_cast<gsm_byte*>(out);
    gsm_encode(c->encoder.get(), samples, bytes);
    // WAV49: the second frame of a block follows the first 32 bytes.
    if (c->frameBytes)
        gsm_encode(c->encoder.get(), samples + kFrameSamples, bytes + 32);
}

void KCodecGSM::DecodePacket(const char* in, short* out, Control* c) {
    auto* bytes = reinterpret_cast<gsm_byte*>(const_cast<char*>(in));
    gsm_decode(c->decoder.get(), bytes, out);
    // WAV49: the first frame of a block takes 33 bytes, the second the other 32.
    if (c->frameBytes)
        gsm_decode(c->decoder.get(), bytes + 33, out + kFrameSamples);
}

unsigned KCodecGSM::EncodeToFile(const short* in, unsigned n, rozozi::KWriter& writer, Control& c,
                                 KScratchBuffer& scratch) {
    return EncodeBlocksToFile(
        in, n, writer, c.pending, FileFormat(c), scratch,
        [&c](const short* block, char* out) { EncodePacket(block, out, &c); });
}

unsigned KCodecGSM::DecodeFromFile(short* out, unsigned n, rozozi::KReader& reader, Control& c,
                                   KScratchBuffer& scratch) {
    KBlockFormat format = FileFormat(c);
    if (n < format.samples)
        return 0;
    // Keeps whole blocks only: 500 samples become 320 in wave mode and 480 otherwise.
    n -= n % format.samples;
    return DecodeBlocksFromFile(
        out, n, reader, c.pending, format, scratch,
        [&c](const char* block, short* samples) { DecodePacket(block, samples, &c); });
}

}  // namespace codec
