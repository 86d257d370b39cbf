#pragma once
// What a codec type answers about its format, whatever the object's state:
// one shared instance per type answers for all objects of that type.

#include "codec/KCodec.h"

namespace codec {

class KCodecInterface {
public:
    virtual ~KCodecInterface() = default;
    virtual int WaveFormatId() const { throw KCodecException("Codec does not support wave files"); }
    virtual int NumChannels() const { return 1; }
    virtual int SampleRate() const { return 8000; }
    virtual rozozi::kstring ExtraBytes() const { return {}; }
};

// The samples-a-block field that follows the wave format record of the block
// codecs, little-endian.
inline rozozi::kstring SamplesPerBlockBytes(unsigned samples) {
    const char bytes[2] = {static_cast<char>(samples & 0xFF), static_cast<char>(samples >> 8)};
    return rozozi::kstring(bytes, 2);
}

}  // namespace codec
