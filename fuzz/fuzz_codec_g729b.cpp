// G.729 Annex B packets of speech, SID and untransmitted frames, decoded from
// arbitrary bytes.

#include "FuzzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::DecodeWith(codec::KCodec::kcidG729B, data, size);
    return 0;
}
