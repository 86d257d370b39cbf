#pragma once
// A time stamp of a received TPDU (3GPP TS 23.040 9.2.3.11), as the text
// YY/MM/DD,hh:mm:ss+zz with zz the time zone in quarter hours.

#include <string>

namespace PDU {

class PduStream;

class DateTimeElement {
public:
    void Pop(PduStream& stream);
    const std::string& Text() const { return text; }

private:
    std::string text = "00/00/00,00:00:00+00";
};

}  // namespace PDU
