#include "ROzozi/KHex.h"

#include <cstdio>

namespace rozozi {

kstring DataToHex(void const* data, unsigned int size, kstring const& separator) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    kstring text;
    text.reserve(size_t(size) * (2 + separator.size()));
    static const char digits[] = "0123456789ABCDEF";
    for (unsigned int i = 0; i < size; ++i) {
        if (i != 0)
            text += separator;
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

void HexToData(kstring const& text, std::vector<unsigned char>& bytes, kstring const& separators) {
    size_t pos = 0;
    while (pos < text.size()) {
        std::string pair = text.substr(pos, 2);
        unsigned int value = 0;
        if (sscanf(pair.c_str(), "%02x", &value) != 1)
            value = 0;
        bytes.push_back(static_cast<unsigned char>(value));
        pos += 2;
        while (pos < text.size() && separators.find(text[pos]) != kstring::npos)
            ++pos;
    }
}

std::vector<unsigned char> HexToData(kstring const& text, kstring const& separators) {
    std::vector<unsigned char> bytes;
    HexToData(text, bytes, separators);
    return bytes;
}

}  // namespace rozozi
