#pragma once
// The GSM keys of a channel-group profile, as the modem and its channel read
// them. The main library's profile part derives from them and reads them from
// the configuration, so that the modem layer needs nothing of that library.

#include <cstdint>

#include "ROzozi/kstring.h"

struct KGsmProfileKeys {
    struct def {
        enum values : uint32_t {
            TimeOutModem = 30000,
            CheckNetworkTimeOut = 30000,
        };
    };
    static constexpr const char* SmsTextCodingDefault = "iso8859-1";

    bool operator==(const KGsmProfileKeys&) const = default;

    uint32_t TimeOutModem = def::TimeOutModem;
    uint32_t CheckNetworkTimeOut = def::CheckNetworkTimeOut;
    bool EnableCallHold = false;
    bool DisableCallForward = true;
    bool ReceivePduSms = false;
    bool SendDtmfBySignaling = false;
    rozozi::kstring DefaultSmsTextCoding;
    bool HexEncodeReceived8bitSms = true;
};
