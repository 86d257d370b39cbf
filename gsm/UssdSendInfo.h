#pragma once
// A USSD request as the GSM channel fills it from a command's parameters.

#include <cstdint>
#include <string>

struct UssdSendInfo {
    int32_t ussdCode = 0;    // the <n> of AT+CUSD: 0 or 1, or 2 to end the session
    std::string ussdString;  // the USSD text
    int32_t ussdCoding = 15; // the <dcs>, 0-255
};
