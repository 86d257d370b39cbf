/*
 * Converts a text from one coding to another, by plain copy or through Converter, and keeps the
 * result together with its hexadecimal form.
 */
#include "gsm/Charset.h"

#include <algorithm>
#include <cstring>

#include "gsm/Converter.h"
#include "gsm/PduLookupTables.h"

namespace PDU {

Charset::Charset(std::string to, std::string from, std::vector<char> data) {
    if (to == from) {
        // An empty vector may have a null data(), so strnlen is not called for it. The limit cuts
        // a text without a NUL at 512 bytes.
        size_t limit = std::min<size_t>(data.size(), kCharsetBufferSize);
        size_t n = limit == 0 ? 0 : strnlen(data.data(), limit);
        converted.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        Converter converter(to + "//TRANSLIT", from, kCharsetBufferSize);
        converted = converter.Convert(data.data(), data.size());
    }
    // Must follow both branches, since the digits are made from the converted bytes.
    hex = EncodeNUMtoHEX(converted.data(), Count());
}

std::string Charset::EncodeNUMtoHEX(const char* bytes, int count) {
    std::string out;
    out.reserve(2 * static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        auto byte = static_cast<uint8_t>(bytes[i]);
        out += ToHex(byte >> 4);
        out += ToHex(byte);
    }
    return out;
}

}  // namespace PDU
