#include "Tools/InfoHub/ApiCodes.h"

#include <cstddef>

namespace infohub {

namespace {

struct NameRow {
    int32_t code;
    const char* name;
};

constexpr NameRow kCommandNames[] = {
    {CM_LOCK_INCOMING, "CM_LOCK_INCOMING"},
    {CM_SIM_CARD_SELECT, "CM_SIM_CARD_SELECT"},
    {CM_RESET_LINK, "CM_RESET_LINK"},
    {CM_CLEAR_LINK_ERROR_COUNTER, "CM_CLEAR_LINK_ERROR_COUNTER"},
    {CM_RESET_MODEM, "CM_RESET_MODEM"},
    {CM_ISDN_DISABLE_LINK, "CM_ISDN_DISABLE_LINK"},
    {CM_CLEAR_CHANNEL_STATS, "CM_CLEAR_CHANNEL_STATS"},
    {CM_REFRESH_DEVICE_DATA, "CM_REFRESH_DEVICE_DATA"},
};

constexpr NameRow kEventNames[] = {
    {EV_CLIENT_DISCONNECT, "EV_CLIENT_DISCONNECT"},
    {EV_CLIENT_RECONNECT, "EV_CLIENT_RECONNECT"},
    {EV_CONFIG_RELOADED, "EV_CONFIG_RELOADED"},
};

template <size_t N>
const char* Find(const NameRow (&rows)[N], int32_t code) {
    for (const NameRow& row : rows)
        if (row.code == code)
            return row.name;
    return "unknown";
}

}  // namespace

const char* ApiCommandName(int32_t code) {
    return Find(kCommandNames, code);
}

const char* ApiEventName(int32_t code) {
    return Find(kEventNames, code);
}

}  // namespace infohub
