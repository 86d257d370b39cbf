#pragma once
// An address field of a received TPDU (3GPP TS 23.040 9.1.2.5): the type of
// address and the number, or an alphanumeric name.

#include <cstdint>
#include <string>

namespace PDU {

class PduStream;

class AddressElement {
public:
    // Reads `octets` octets, the type of address included (nothing for 0).
    // `semiOctets`, when known, is the count of useful semi-octets of the
    // field, which tells how many septets an alphanumeric name holds.
    void Pop(int octets, PduStream& stream, int semiOctets = -1);

    const std::string& Text() const { return text; }
    uint8_t TypeOfAddress() const { return typeOfAddress; }

private:
    std::string text;
    uint8_t typeOfAddress = 0;
};

}  // namespace PDU
