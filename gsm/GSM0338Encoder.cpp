/*
 * Turns a text into packed GSM septets and their hexadecimal form. Each step of the constructor
 * feeds the next: ISO-8859-1 text, septets, packed octets, digits, so their order is fixed.
 */
#include "gsm/GSM0338Encoder.h"

#include <cstdlib>

#include "gsm/Charset.h"
#include "gsm/PduLookupTables.h"

namespace PDU {

GSM0338Encoder::GSM0338Encoder(std::string textCoding, std::vector<char> data) {
    Charset latin1("iso8859-1", textCoding, std::move(data));
    septets = ConvertISO88591toGSM(latin1.ConvertedText().data(), latin1.ConvertedText().size());
    packed = EncodeStream8to7bits(septets);
    hex = Charset::EncodeNUMtoHEX(reinterpret_cast<const char*>(packed.data()),
                                  static_cast<int>(packed.size()));
}

std::vector<uint8_t> GSM0338Encoder::ConvertISO88591toGSM(const char* latin1, size_t n) {
    std::vector<uint8_t> out;
    out.reserve(n);
    for (size_t i = 0; i < n && latin1[i] != '\0'; ++i) {
        // The cast keeps bytes above 0x7F from becoming negative indexes. An entry from
        // kGsmExtension up holds the code to send after the escape in its low byte; a negative
        // entry counts by its absolute value.
        int32_t entry = lookup_ascii8to7[static_cast<uint8_t>(latin1[i])];
        if (entry >= kGsmExtension) {
            out.push_back(kGsmEscape);
            out.push_back(static_cast<uint8_t>(entry & 0xFF));
        } else {
            out.push_back(static_cast<uint8_t>(std::abs(entry)));
        }
    }
    return out;
}

std::vector<uint8_t> GSM0338Encoder::EncodeStream8to7bits(const std::vector<uint8_t>& septets) {
    // Rounds up to whole octets: 8 septets are 56 bits and take 7 octets, and 7 septets (49 bits)
    // take 7 as well. The zero fill is needed because the loop only ORs bits in.
    std::vector<uint8_t> out((septets.size() * 7 + 7) / 8, 0);
    for (size_t k = 0; k < septets.size(); ++k) {
        size_t bit = 7 * k;
        unsigned value = (septets[k] & 0x7Fu) << (bit % 8);
        out[bit / 8] |= static_cast<uint8_t>(value);
        if (bit / 8 + 1 < out.size())
            out[bit / 8 + 1] |= static_cast<uint8_t>(value >> 8);
    }
    return out;
}

}  // namespace PDU
