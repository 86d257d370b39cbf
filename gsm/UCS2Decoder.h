#pragma once
// User data in UCS-2 big-endian, converted to a named text coding. Characters
// outside the Basic Multilingual Plane arrive as UTF-16 surrogate pairs and
// are kept.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PDU {

// The coding of 16-bit user data: UTF-16 is UCS-2 with surrogate pairs.
extern const char* const kUserDataUcs2Coding;

class UCS2Decoder {
public:
    // `octets` octets of hexadecimal user data; the text starts after the
    // first `headerOctets` octets.
    UCS2Decoder(std::string_view hex, int octets, int headerOctets);

    // The text in `textCoding`; throws the errors of the conversion.
    std::string Decode(const std::string& textCoding) const;

    const std::vector<uint8_t>& Octets() const { return octets; }

private:
    std::vector<uint8_t> octets;
};

}  // namespace PDU
