#pragma once
// Byte-vector helpers for the codec tests: elements written out as
// identifier, definite length and contents.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Tools/InfoHub/BerNode.h"

namespace infohub::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// X.690 8.1.3: short form below 128, else one or two length octets.
inline Bytes Tlv(uint8_t identifier, const Bytes& contents) {
    const size_t n = contents.size();
    Bytes header = {identifier};
    if (n < 0x80) {
        header.push_back(static_cast<uint8_t>(n));
    } else if (n < 0x100) {
        header.insert(header.end(), {0x81, static_cast<uint8_t>(n)});
    } else {
        header.insert(header.end(), {0x82, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    }
    return Cat({header, contents});
}

inline Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes EncodingOf(const itut::asn1::BerNode& node) {
    return Bytes(node.buffer, node.buffer + node.encodedLength);
}

}  // namespace infohub::testing
