#pragma once
// The configuration of one ISDN interface. kIsdnSetConfig copies the whole
// record; both libraries start from these defaults. Times are milliseconds.

#include <cstdint>

struct ISDNInterfaceConfig {
    uint32_t T304 = 30000;
    uint32_t T305 = 30000;
    uint32_t T308 = 4000;
    uint32_t T310 = 50000;
    uint32_t T313 = 4000;
    uint32_t T301 = 180000;
    uint32_t T302 = 15000;
    uint32_t T303 = 4000;
    uint32_t SSCTt1 = 50000;  // single step transfer
    uint32_t CTt1 = 10000;    // transfer identify
    uint32_t CTt3 = 50000;    // transfer initiate
    uint32_t PathReplacement = 10000;
    uint32_t T309 = 90000;
    uint32_t FailHysteresis = 15000;  // link failure reported after this long
    uint32_t T200 = 1000;
    uint32_t T203 = 10000;
    uint32_t RejectRecovery = 20000;
    uint32_t LAPDWindowSize = 7;       // k: I frames sent and not yet acknowledged
    uint8_t TimeslotOffsetOption = 0;  // 1: restarts number B channels 1 to 30 without skipping 16
    uint8_t AlwaysSendChannelId = 0;   // 1: the user side names the channel in SETUP
    uint8_t AllowTransmissionInTimeoutRecovery = 1;
    uint32_t RestartProcedureOnLinkEstablish = 1;  // 0 none, 1 per channel, 2 list, 3 slot map
    uint8_t T1 = 0;  // 1: 23 B channels and mu-law; 0: E1, 30 and A-law
    // T316: the RESTART ACKNOWLEDGE of the restart sent at link establishment.
    uint32_t T316 = 120000;

    bool operator==(const ISDNInterfaceConfig&) const = default;
};
