/*
 * Owns one bcg729 decoder channel and maps each frame type to the flags of the library call.
 */
#include "codec/KG729Decoder.h"

extern "C" {
#include <bcg729/decoder.h>
}

#include "codec/KCodec.h"
#include "codec/KG729Encoder.h"

namespace codec {

KG729Decoder::KG729Decoder() : channel(initBcg729DecoderChannel()) {
    // A throwing constructor runs no destructor, so the null channel is never closed.
    if (channel == nullptr)
        throw KCodecException("G.729 decoder initialization failed");
}

KG729Decoder::~KG729Decoder() {
    closeBcg729DecoderChannel(channel);
}

void KG729Decoder::Decode(const char* in, int type, short* out) {
    static const uint8_t kNoFrame[KG729Encoder::kSpeechBytes] = {};
    const auto* bits = reinterpret_cast<const uint8_t*>(in);
    switch (type) {
        case kg729Speech:
            bcg729Decoder(channel, bits, KG729Encoder::kSpeechBytes, 0, 0, 0, out);
            break;
        case kg729SID:
            bcg729Decoder(channel, bits, KG729Encoder::kSIDBytes, 0, 1, 0, out);
            break;
        // Type 0 and unknown types set the erasure flag, and the library conceals the frame from
        // its state; in is not read.
        default:
            bcg729Decoder(channel, kNoFrame, 0, 1, 0, 0, out);
            break;
    }
}

}  // namespace codec
