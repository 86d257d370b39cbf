#pragma once
// A time stamp of a received TPDU (3GPP TS 23.040 9.2.3.11), as the text
// YY/MM/DD,hh:mm:ss+zz with zz the time zone in quarter hours. A semi-octet
// that is no decimal digit is read as 0, as 9.2.3.11 asks of a receiver,
// and the octets as received are kept for the log.

#include <string>

namespace PDU {

class PduStream;

class DateTimeElement {
public:
    void Pop(PduStream& stream);
    const std::string& Text() const { return text; }
    // False when a semi-octet was no decimal digit.
    bool IsDecimal() const { return decimal; }
    // The seven octets as received, in hexadecimal.
    const std::string& Received() const { return received; }

private:
    std::string text = "00/00/00,00:00:00+00";
    std::string received;
    bool decimal = true;
};

}  // namespace PDU
