#pragma once
// One G.729 Annex A decoder channel (with the comfort noise of Annex B).

#include <cstdint>

struct bcg729DecoderChannelContextStruct_struct;

namespace codec {

class KG729Decoder {
public:
    static constexpr unsigned kFrameSamples = 80;

    KG729Decoder();
    ~KG729Decoder();
    KG729Decoder(const KG729Decoder&) = delete;
    KG729Decoder& operator=(const KG729Decoder&) = delete;

    // Decodes one frame of a KG729FrameType into 80 samples; a frame not
    // received (type 0) is filled in by the decoder.
    void Decode(const char* in, int type, short* out);

private:
    bcg729DecoderChannelContextStruct_struct* channel;
};

}  // namespace codec
