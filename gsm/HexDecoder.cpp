/*
 * Turns hexadecimal text into exactly the number of octets asked for, ignoring surplus characters.
 */
#include "gsm/HexDecoder.h"

#include <cctype>

#include "gsm/PduLookupTables.h"

namespace PDU {

HexDecoder::HexDecoder(std::string_view hex, int octets) : octets(DecodeHEXtoNUM(hex, octets)) {}

std::vector<uint8_t> HexDecoder::DecodeHEXtoNUM(std::string_view hex, int count) {
    std::vector<uint8_t> out(count > 0 ? static_cast<size_t>(count) : 0, 0);
    for (size_t i = 0; i < out.size(); ++i) {
        unsigned value = 0;
        for (size_t k = 2 * i; k < 2 * i + 2 && k < hex.size(); ++k) {
            char c = hex[k];
            // "4G" gives 0 but "G4" gives 4. A lone last digit becomes the low nibble: "1A2" read
            // as two octets gives 0x1A, 0x02.
            value = std::isxdigit(static_cast<unsigned char>(c)) ? value * 16 + ToBinary(c) : 0;
        }
        out[i] = static_cast<uint8_t>(value);
    }
    return out;
}

}  // namespace PDU
