/*
 * Feeds frames through a three-frame delay line into one bcg729 encoder channel and derives the
 * frame type from the length the library reports.
 */
#include "codec/KG729Encoder.h"

extern "C" {
#include <bcg729/encoder.h>
}

#include <algorithm>
#include <cstring>

#include "codec/KCodec.h"

namespace codec {

const char* KG729FrameTypeName(int type) {
    switch (type) {
        case kg729NotSent:
            return "not sent";
        case kg729SID:
            return "SID";
        case kg729Speech:
            return "speech";
        default:
            return "unknown";
    }
}

KG729Encoder::KG729Encoder(bool vad) : channel(initBcg729EncoderChannel(vad ? 1 : 0)) {
    if (channel == nullptr)
        throw KCodecException("G.729 encoder initialization failed");
}

KG729Encoder::~KG729Encoder() {
    closeBcg729EncoderChannel(channel);
}

unsigned KG729Encoder::BytesOf(int type) {
    if (type == kg729Speech)
        return kSpeechBytes;
    if (type == kg729SID)
        return kSIDBytes;
    return 0;
}

int KG729Encoder::Encode(const short* frame, char* out) {
    // Drops the oldest 80 samples and moves the other 160 to the front; the regions overlap, hence
    // memmove.
    std::memmove(delayLine.data(), delayLine.data() + kFrameSamples,
                 2 * kFrameSamples * sizeof(short));
    std::memcpy(delayLine.data() + 2 * kFrameSamples, frame, kFrameSamples * sizeof(short));
    uint8_t bits[kSpeechBytes] = {};
    uint8_t length = 0;
    // The library codes the 80 samples at the front: a frame put in by call 1 gets there in call
    // 3.
    bcg729Encoder(channel, delayLine.data(), bits, &length);
    // Length 10 means speech and 2 means SID; other lengths count as not sent, and then nothing is
    // copied to out.
    int type = length == kSpeechBytes ? kg729Speech : length == kSIDBytes ? kg729SID : kg729NotSent;
    std::memcpy(out, bits, BytesOf(type));
    return type;
}

}  // namespace codec
