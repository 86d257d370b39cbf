// The character-set converters of the SMS codec on arbitrary data: packed
// 7-bit user data, UCS-2 user data, hexadecimal digits, the 7-bit encoder and
// the iconv conversions between the codings applications use.

#include <exception>

#include "FuzzInput.h"
#include "GsmCodings.h"
#include "gsm/Charset.h"
#include "gsm/GSM0338Decoder.h"
#include "gsm/GSM0338Encoder.h"
#include "gsm/HexDecoder.h"
#include "gsm/UCS2Decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.Byte();
    const std::string coding = fuzz::TextCoding(input.Byte());
    // Lengths of user data as a PDU gives them, possibly lying.
    const int octets = static_cast<int8_t>(input.Byte());
    const int headerOctets = static_cast<int8_t>(input.Byte());
    const int septets = static_cast<int8_t>(input.Byte());
    const std::string rest = input.RestText();
    try {
        switch (mode % 5) {
            case 0:
                PDU::GSM0338Decoder(rest, octets, headerOctets, septets).Decode(coding);
                break;
            case 1:
                PDU::UCS2Decoder(rest, octets, headerOctets).Decode(coding);
                break;
            case 2:
                PDU::HexDecoder(rest, octets);
                break;
            case 3: {
                std::vector<char> text(rest.begin(), rest.end());
                text.push_back('\0');
                PDU::GSM0338Encoder(coding, std::move(text));
                break;
            }
            default:
                PDU::Charset(coding, fuzz::TextCoding(static_cast<uint8_t>(septets)),
                             std::vector<char>(rest.begin(), rest.end()));
        }
    } catch (const std::exception&) {
        // conversion errors
    }
    return 0;
}
