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
    for (int field = 0; field < 6; ++field) {
        uint8_t octet = stream.Pop();
        out += ToHex(octet);  // semi-octets: the low nibble is the first digit
        out += ToHex(octet >> 4);
        if (field < 5)
            out += kSeparators[field];
    }
    uint8_t zone = stream.Pop();
    out += (zone & kNegativeZone) ? '-' : '+';
    out += ToHex(zone & 0x07);
    out += ToHex(zone >> 4);
    text = out;
}

}  // namespace PDU
