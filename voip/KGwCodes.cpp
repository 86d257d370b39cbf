#include "voip/KGwCodes.h"

#include <cstddef>

namespace voip {

namespace {

// Indexed by code; a null row has no name.
constexpr const char* kCmdTexts[] = {
    nullptr,
    "ASSOCIATE_SIP_CHANNEL",
    "CANCEL_SIP_CALL",
    "MAKE_CALL",
    "DISCONNECT",
    "PRE_CONNECT",
    "CONNECT",
    "RINGBACK",
    "CALL_HOLD_START",
    "CALL_HOLD_STOP",
    "SEND_SIP_DATA",
    "ATTENDED_TRANSFER_CALL",
    "UNATTENDED_TRANSFER_CALL",
    "ACCEPT_TRANSFER_CALL",
    "REGISTER",
    "SWITCH_TO_T38",
    "LOCK_INCOMING",
    "UNLOCK_INCOMING",
    nullptr,
    nullptr,
    "RELOAD_CONFIG",
    "MESSAGE_SUMMARY",
    "RESET_CHANNEL",
    "SEND_OPTIONS",
    "REGISTER_RESPONSE",
    "SWITCH_TO_T38_RESPONSE",
    "START_FAX_TX",
    "STOP_FAX_TX",
    "ADD_FAX_FILE",
    "START_FAX_RX",
    "STOP_FAX_RX",
    "SEND_HEADER_EXTENSIONS",
    "UPDATE",
    "SEND_DTMF",
    "STUN_MESSAGE_RX",
    "SDP_UPDATE",
    "SDP_UPDATED_RESPONSE",
    "MESSAGE",
    "INFO",
};
static_assert(sizeof(kCmdTexts) / sizeof(kCmdTexts[0]) == KGwCmdId::Last + 1);

constexpr const char* kEvtTexts[] = {
    nullptr,
    "CHANNEL_FREE",
    "CHANNEL_FAIL",
    "SIP_INVITE",
    "SIP_CANCEL",
    "NEW_CALL",
    "CONNECT",
    "DISCONNECT",
    "CALL_SUCCESS",
    "CALL_FAIL",
    "SIP_DATA",
    "CALL_HOLD_START",
    "CALL_HOLD_STOP",
    "DTMF_DETECTED",
    "REGISTER_INFO",
    "ATTENDED_TRANSFER_FAIL",
    "ATTENDED_TRANSFER_SUCCESS",
    "UNATTENDED_TRANSFER_FAIL",
    "UNATTENDED_TRANSFER_SUCCESS",
    "TRANSFER_RECEIVED",
    "MEDIA_START",
    "MEDIA_STOP",
    "MEDIA_UPDATE",
    "PROGRESS_INDICATOR",
    "SWITCH_TO_T38",
    "SWITCH_TO_T38_RESULT",
    "MESSAGE_SUMMARY_INFO",
    "MESSAGE_SUMMARY_NOTIFICATION",
    "HEADER_EXTENSIONS",
    "OPTIONS_RESULT",
    "REGISTER",
    "FAX_CHANNEL_FREE",
    nullptr,
    nullptr,
    "STUN_MESSAGE_TX",
    "SDP_UPDATED",
    "SDP_UPDATE_RESULT",
    "TRANSFER_RESULT",
    "MESSAGE",
    "TRYING",
    "INFO",
};
static_assert(sizeof(kEvtTexts) / sizeof(kEvtTexts[0]) == KGwEvtId::Last + 1);

template <size_t N>
const char* Lookup(const char* const (&table)[N], unsigned code) {
    return code < N && table[code] ? table[code] : "UNKNOWN";
}

}  // namespace

const char* GetCmdIdText(unsigned code) {
    return Lookup(kCmdTexts, code);
}
const char* GetEvtIdText(unsigned code) {
    return Lookup(kEvtTexts, code);
}

}  // namespace voip
