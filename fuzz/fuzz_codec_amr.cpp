// AMR payloads (bandwidth-efficient or octet-aligned) and storage frames, decoded from
// arbitrary bytes.

#include "FuzzCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::DecodeWith(codec::KCodec::kcidAMR, data, size);
    return 0;
}
