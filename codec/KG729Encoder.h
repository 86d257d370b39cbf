#pragma once
// One G.729 Annex A encoder channel behind a delay line of three frames:
// each new frame is coded two frames late, the first two of a new encoder
// code silence.

#include <array>
#include <cstdint>

struct bcg729EncoderChannelContextStruct_struct;

namespace codec {

// Frame types of the G.729 coders.
enum KG729FrameType : int {
    kg729NotSent = 0,
    kg729SID = 1,
    kg729Speech = 3,
};
const char* KG729FrameTypeName(int type);

class KG729Encoder {
public:
    static constexpr unsigned kFrameSamples = 80;
    static constexpr unsigned kSpeechBytes = 10;
    static constexpr unsigned kSIDBytes = 2;

    explicit KG729Encoder(bool vad);
    ~KG729Encoder();
    KG729Encoder(const KG729Encoder&) = delete;
    KG729Encoder& operator=(const KG729Encoder&) = delete;

    // Codes the oldest frame of the line after shifting frame in; writes 10
    // bytes (speech), 2 (SID) or none; returns the frame type.
    int Encode(const short* frame, char* out);
    // Bytes written for a frame type.
    static unsigned BytesOf(int type);

private:
    bcg729EncoderChannelContextStruct_struct* channel;
    std::array<short, 3 * kFrameSamples> delayLine{};
};

}  // namespace codec
