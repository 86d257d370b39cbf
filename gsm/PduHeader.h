#pragma once
// The description of one SMS-SUBMIT to build (3GPP TS 23.040 9.2.2.2).

#include <string>

namespace PDU {

struct PduHeader {
    std::string destination;
    std::string serviceCentre;    // empty: the modem's own
    int serviceCentreOctets = 0;  // out
    bool statusReport = false;
    int port = -1;  // application port; none outside 0..65535
    bool class0 = false;
    int total = 0;
    int index = 0;
    int reference = 0;
    int coding = 7;

    bool HasPort() const { return port >= 0 && port <= 0xFFFF; }
};

}  // namespace PDU
