#pragma once
// Octets from their hexadecimal text.

#include <cstdint>
#include <string_view>
#include <vector>

namespace PDU {

class HexDecoder {
public:
    // Decodes `octets` octets from the first 2 * octets characters; missing
    // characters count as 0.
    HexDecoder(std::string_view hex, int octets);

    const std::vector<uint8_t>& Octets() const { return octets; }
    int Count() const { return static_cast<int>(octets.size()); }

    // Case-insensitive; a character that is not a hexadecimal digit resets
    // its octet so far to 0 and adds nothing.
    static std::vector<uint8_t> DecodeHEXtoNUM(std::string_view hex, int octets);

private:
    std::vector<uint8_t> octets;
};

}  // namespace PDU
