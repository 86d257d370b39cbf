// DVI4 stream blocks and IMA ADPCM wave blocks, decoded from
// arbitrary bytes.

#include "FuzzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::DecodeWith(codec::KCodec::kcidDVI4, data, size);
    return 0;
}
