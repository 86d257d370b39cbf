#include "VX9/KMonitorRendering.h"

#include <algorithm>
#include <cstring>

namespace vx9monitor {

int32_t Int32At(const unsigned char* block, size_t offset) {
    int32_t v;
    memcpy(&v, block + offset, sizeof v);
    return v;
}

rozozi::kstring BoundedText(const void* block, size_t size) {
    if (!block || size == 0) return "";
    const char* text = static_cast<const char*>(block);
    return rozozi::kstring(text, strnlen(text, size));
}

void RenderCountedBytes(const unsigned char* block, size_t blockSize, KLogBuilder& line) {
    int32_t n = Int32At(block, 0);
    size_t shown = std::min<size_t>(n < 0 ? 0 : static_cast<size_t>(n), blockSize - 4);
    for (size_t i = 0; i < shown; ++i) line.Log(" %02X", block[4 + i]);
}

void RenderSubaddresses(const unsigned char* block, KLogBuilder& line, const char* lead) {
    static const char* const parts[2] = {"Called", "Calling"};
    constexpr size_t dataSize = SubaddressSize - 12;
    for (int part = 0; part < 2; ++part) {
        const unsigned char* sub = block + part * SubaddressSize;
        int32_t type = Int32At(sub, 0), odd = Int32At(sub, 4), length = Int32At(sub, 8);
        if (length == 0) continue;
        line.Log("%s%s[Type:%d, Odd:%c, Length:%d, Data: ", lead, parts[part], type, odd ? 'T' : 'F', length);
        size_t shown = std::min<size_t>(length < 0 ? 0 : static_cast<size_t>(length), dataSize);
        for (size_t i = 0; i < shown; ++i) line.Log("%02X ", sub[12 + i]);
        line.Log(part == 0 ? "] " : "]");
    }
}

}  // namespace vx9monitor
