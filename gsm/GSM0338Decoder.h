#pragma once
// User data in the packed GSM 7-bit default alphabet, unpacked to
// ISO-8859-1 and then to a named text coding.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace PDU {

class GSM0338Decoder {
public:
    // `octets` octets of hexadecimal user data whose first `headerOctets`
    // octets are the user-data header; the text starts at the next septet
    // boundary. At most `maxSeptets` septets of text are taken (all complete
    // septets when negative): the user-data length tells where the text ends,
    // before the fill bits of the last octet.
    GSM0338Decoder(std::string_view hex, int octets, int headerOctets, int maxSeptets = -1);

    // The text in `textCoding`; throws the errors of the conversion.
    std::string Decode(const std::string& textCoding) const;

    // The ISO-8859-1 characters (an escape pair gives one).
    const std::vector<char>& Characters() const { return characters; }

    // `count` septets from septet `first` of the packed octets.
    static std::vector<uint8_t> DecodeStream7to8bits(const std::vector<uint8_t>& packed,
                                                     size_t first, size_t count);
    static std::vector<char> ConvertGSMtoISO88591(const std::vector<uint8_t>& septets);

private:
    std::vector<char> characters;
};

}  // namespace PDU
