#pragma once
// The API's command, event and object numbers that the query server sends,
// follows and reads, under the API's names.

#include <cstdint>

namespace infohub {

enum ApiCommand : int32_t {
    CM_LOCK_INCOMING = 16,
    CM_SIM_CARD_SELECT = 77,
    CM_RESET_LINK = 241,
    CM_CLEAR_LINK_ERROR_COUNTER = 242,
    CM_RESET_MODEM = 244,
    CM_ISDN_DISABLE_LINK = 245,
    CM_CLEAR_CHANNEL_STATS = 247,
    // Handled inside the client library: forget the cached device data.
    CM_REFRESH_DEVICE_DATA = 259,
};

enum ApiEvent : int32_t {
    EV_CLIENT_DISCONNECT = 239,
    EV_CLIENT_RECONNECT = 240,
    EV_CONFIG_RELOADED = 246,
};

const char* ApiCommandName(int32_t code);
const char* ApiEventName(int32_t code);

// Object numbers of the device records.
constexpr uint32_t kDeviceObject = 1000000000u;
constexpr uint32_t kObxObject = 1200000000u;
constexpr uint32_t kHiLinkOffset = 1000;
constexpr uint32_t kLinkCountersObject = 10000;
constexpr uint32_t kChannelObject = 100000;
constexpr uint32_t kGsmChannelObject = 200000;
constexpr uint32_t kApiConfigObject = 30000;

// Record sizes that the handlers ask for.
constexpr int kLinkConfigSize = 2092;
constexpr int kChannelConfigSize = 12;
constexpr int kApiConfigSize = 104;
constexpr int kLinkCountersSize = 60;
constexpr int kLinkCounterCount = 15;
constexpr int kChannelStatsCount = 16;

// KSignaling values the handlers tell apart.
enum Signaling : int32_t {
    ksigAnalogFxo = 5,
    ksigIsdnUser = 10,
    ksigAnalogFxs = 11,
    ksigIsdnNetwork = 12,
    ksigGsm = 16,
};

// KCallStatus values the channel totals count.
enum CallStatus : uint32_t {
    kcsFree = 0,
    kcsIncoming = 1,
    kcsOutgoing = 2,
    kcsFail = 4,
};

}  // namespace infohub
