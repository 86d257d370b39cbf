/*
 * Unpacks 7-bit user data in stages: HexDecoder gives octets, which are cut into septets and
 * mapped to ISO-8859-1 on construction. Decode then passes the stored characters through Charset,
 * so one object can be decoded to several codings.
 */
#include "gsm/GSM0338Decoder.h"

#include <algorithm>

#include "gsm/Charset.h"
#include "gsm/HexDecoder.h"
#include "gsm/PduLookupTables.h"

namespace PDU {

GSM0338Decoder::GSM0338Decoder(std::string_view hex, int octets, int headerOctets, int maxSeptets) {
    HexDecoder data(hex, octets);
    size_t total = data.Octets().size() * 8 / 7;
    // Rounds the header up to whole septets: 6 octets are 48 bits, (48 + 6) / 7 = 7, so the text
    // starts at bit 49.
    size_t first = (8 * static_cast<size_t>(std::max(headerOctets, 0)) + 6) / 7;
    // The test keeps the unsigned subtraction from wrapping when the header is longer than the
    // data.
    size_t count = first < total ? total - first : 0;
    if (maxSeptets >= 0)
        count = std::min(count, static_cast<size_t>(maxSeptets));
    characters = ConvertGSMtoISO88591(DecodeStream7to8bits(data.Octets(), first, count));
}

std::string GSM0338Decoder::Decode(const std::string& textCoding) const {
    std::vector<char> text(characters);
    text.push_back('\0');
    Charset converted(textCoding, "iso8859-1", std::move(text));
    const std::vector<char>& bytes = converted.ConvertedText();
    // When textCoding is "iso8859-1" itself, Charset copies only up to the NUL, so there may be
    // none to strip.
    size_t n = bytes.size();
    // The terminating NUL went through the conversion too.
    if (n > 0 && bytes[n - 1] == '\0')
        --n;
    return std::string(bytes.data(), n);
}

std::vector<uint8_t> GSM0338Decoder::DecodeStream7to8bits(const std::vector<uint8_t>& packed,
                                                          size_t first, size_t count) {
    std::vector<uint8_t> out;
    out.reserve(count);
    for (size_t k = first; k < first + count; ++k) {
        size_t bit = 7 * k;
        if (bit / 8 >= packed.size())
            break;
        // Septet 1 starts at bit 7: one bit comes from octet 0 and six from octet 1, shifted left
        // by 1. At offsets 0 and 1 the septet lies within a single octet.
        unsigned value = packed[bit / 8] >> (bit % 8);
        if (bit % 8 > 1 && bit / 8 + 1 < packed.size())
            value |= packed[bit / 8 + 1] << (8 - bit % 8);
        out.push_back(static_cast<uint8_t>(value & 0x7F));
    }
    return out;
}

std::vector<char> GSM0338Decoder::ConvertGSMtoISO88591(const std::vector<uint8_t>& septets) {
    std::vector<char> out;
    out.reserve(septets.size());
    for (size_t k = 0; k < septets.size(); ++k) {
        uint8_t code = septets[k] & 0x7F;
        if (code != kGsmEscape) {
            out.push_back(static_cast<char>(lookup_ascii7to8[code]));
        } else if (k + 1 < septets.size()) {
            // The increment consumes the code after the escape, so the pair gives one character.
            out.push_back(GsmExtensionToLatin1(septets[++k]));
        } else {
            out.push_back('?');  // an escape with nothing after it
        }
    }
    return out;
}

}  // namespace PDU
