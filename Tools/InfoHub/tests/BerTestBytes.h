#pragma once
// Byte-vector helpers for the codec tests: elements written out as
// identifier, short length and contents.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "Tools/InfoHub/BerNode.h"

namespace infohub::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// An element with a short-form length (contents below 128 octets).
inline Bytes Tlv(uint8_t identifier, const Bytes& contents) {
    return Cat({{identifier, static_cast<uint8_t>(contents.size())}, contents});
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes EncodingOf(const itut::asn1::BerNode& node) {
    return Bytes(node.buffer, node.buffer + node.encodedLength);
}

}  // namespace infohub::testing
