#pragma once
// A received USSD: the three values of its +CUSD: line as they stand, empty
// when the answer could not be read.

#include <string>

struct UssdRecvInfo {
    std::string ussdStatus;  // <m>
    std::string ussdString;  // <str>
    std::string ussdCoding;  // <dcs>
    void Clear() {
        ussdStatus.clear();
        ussdString.clear();
        ussdCoding.clear();
    }
};
