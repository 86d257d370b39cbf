/*
 * Reads one address field off a PduStream into a text and its type-of-address octet. That first
 * octet picks the path: an alphanumeric name is unpacked from 7-bit septets through
 * GSM0338Decoder, while other types are read as digits, two per octet.
 */
#include "gsm/AddressElement.h"

#include "gsm/GSM0338Decoder.h"
#include "gsm/PduStream.h"

namespace PDU {

namespace {

// TS 23.040 9.1.2.3: semi-octet values; F is the filler of an odd count.
constexpr char kSemiOctetDigits[] = "0123456789*#abc";
constexpr unsigned kFiller = 0x0F;

bool IsAlphanumeric(uint8_t toa) {
    return (toa & 0x50) == 0x50;
}
bool IsInternational(uint8_t toa) {
    return (toa & 0x70) == 0x10;
}

}  // namespace

void AddressElement::Pop(int octets, PduStream& stream, int semiOctets) {
    text.clear();
    typeOfAddress = 0;
    if (octets <= 0)
        return;
    typeOfAddress = stream.Pop();
    size_t valueOctets = static_cast<size_t>(octets - 1);
    if (IsAlphanumeric(typeOfAddress)) {
        std::vector<uint8_t> packed(valueOctets);
        for (uint8_t& octet : packed)
            octet = stream.Pop();
        // A seven-character name fills 49 bits, sent as 13 semi-octets: 13 * 4 / 7 gives 7. Its 7
        // octets alone would give 56 / 7 = 8, one septet of fill bits too many.
        size_t septets =
            semiOctets >= 0 ? static_cast<size_t>(semiOctets) * 4 / 7 : valueOctets * 8 / 7;
        std::vector<char> name = GSM0338Decoder::ConvertGSMtoISO88591(
            GSM0338Decoder::DecodeStream7to8bits(packed, 0, septets));
        text.assign(name.begin(), name.end());
        return;
    }
    if (IsInternational(typeOfAddress))
        text += '+';
    for (size_t i = 0; i < valueOctets; ++i) {
        uint8_t octet = stream.Pop();
        // The low nibble is the earlier digit: 0x21 gives "12", and a closing 0xF3 gives "3". The
        // filler has no entry in the digit table, so it must be skipped before indexing.
        for (unsigned nibble : {octet & 0x0Fu, unsigned(octet >> 4)}) {
            if (nibble != kFiller)
                text += kSemiOctetDigits[nibble];
        }
    }
}

}  // namespace PDU
