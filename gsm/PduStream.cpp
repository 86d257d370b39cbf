/*
 * Turns hexadecimal text into octets once, at construction, and then serves them through one read
 * position, which Pop and Skip move forward and which stays at or below the octet count.
 */
#include "gsm/PduStream.h"

#include "gsm/Charset.h"
#include "gsm/PduLookupTables.h"

namespace PDU {

PduStream::PduStream(std::string_view hex) {
    octets.reserve(hex.size() / 2);
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        octets.push_back(static_cast<uint8_t>(ToBinary(hex[i]) * 16 + ToBinary(hex[i + 1])));
    }
}

uint8_t PduStream::Pop() {
    if (position >= octets.size())
        return 0;
    return octets[position++];
}

uint8_t PduStream::Peek(size_t offset) const {
    size_t at = position + offset;
    return at < octets.size() ? octets[at] : 0;
}

void PduStream::Skip(size_t n) {
    // Comparing with Remaining() first keeps position + n from overflowing for a huge n.
    position = n < Remaining() ? position + n : octets.size();
}

std::string PduStream::RestHex() const {
    return Charset::EncodeNUMtoHEX(reinterpret_cast<const char*>(octets.data() + position),
                                   static_cast<int>(Remaining()));
}

}  // namespace PDU
