/*
 * Reads the seven octets of a time stamp, six for date and time and one for the zone, into a
 * readable text and a hexadecimal record.
 */
#include "gsm/DateTimeElement.h"

#include "gsm/PduLookupTables.h"
#include "gsm/PduStream.h"

namespace PDU {

namespace {
constexpr unsigned kNegativeZone = 0x08;  // bit 3 of the time-zone octet
constexpr const char kSeparators[] = "//,::";
}  // namespace

void DateTimeElement::Pop(PduStream& stream) {
    std::string out;
    received.clear();
    decimal = true;
    auto digit = [&](unsigned nibble) {
        if (nibble > 9)
            decimal = false;
        // A bad digit still adds one character, so the text keeps its fixed length of 20.
        out += nibble > 9 ? '0' : ToHex(nibble);
    };
    auto take = [&] {
        const uint8_t octet = stream.Pop();
        received += ToHex(octet >> 4);
        received += ToHex(octet);
        return octet;
    };
    for (int field = 0; field < 6; ++field) {
        const uint8_t octet = take();
        digit(octet & 0x0F);  // semi-octets: the low nibble is the first digit
        digit(octet >> 4);
        if (field < 5)
            out += kSeparators[field];
    }
    const uint8_t zone = take();
    // The sign bit shares the low nibble with the tens digit: 0x69 gives "-16", four hours behind.
    out += (zone & kNegativeZone) ? '-' : '+';
    digit(zone & 0x07);
    digit(zone >> 4);
    text = out;
}

}  // namespace PDU
