#include "board/voxd/KFastCopy.h"

#include <cstring>

namespace voxd {

void FastCopy(void* to, const void* from, uint32_t length) {
    auto* out = static_cast<uint8_t*>(to);
    const auto* in = static_cast<const uint8_t*>(from);
    const uint8_t* end = in + (length & ~7u);
    while (in < end) {
        uint64_t step;
        memcpy(&step, in, sizeof step);
        memcpy(out, &step, sizeof step);
        in += sizeof step;
        out += sizeof step;
    }
}

}  // namespace voxd
