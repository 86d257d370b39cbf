#pragma once
// The code tables of the module control protocol: commands go from the host
// to a module, events from a module to the host, both as envelopes of module
// 4. The host and the board application share these tables; codes that no
// host operation emits stay reserved.

#include <cstdint>

#include "ROzozi/KCommChannel.h"

namespace KRiviz {

// The envelope module of every command and event; 2 carries the media
// server's messages that a module sends through the host.
constexpr uint8_t ControlModule = 4;
constexpr uint8_t MediaRelayModule = 2;

namespace Cmd {
enum Codes : uint16_t {
    INVALID = 0,
    HELLO = 1,
    GROUP_CONFIG = 2,
    CAS_GET_STATE = 3,
    CAS_SET_STATE = 4,
    SET_LISTENING_MODE = 5,
    LINK_ERRORS_REQUEST = 6,
    LINK_ERRORS_CLEAR = 7,
    HDLC_ACTIVATE_REQUEST = 8,
    HDLC_DATA_REQU = 9,
    TERMINATE = 10,
    FXO_HOOK_CONTROL = 11,
    FXS_RING_CONTROL = 12,
    GSM_CONTROL = 13,
    GSM_AT_COMMAND = 14,
    FXO_FLASH = 15,
    LINK_CONFIG_SEND = 16,
    LINK_CONFIG_RETRIEVE = 17,
    LINK_START = 18,
    LINK_STOP = 19,
    ENABLE_LINE_SYNC = 20,
    ENABLE_CRC = 21,
    GSM_ENABLE = 22,
    GSM_DISABLE = 23,
    DSP_SEND_TONE = 24,
    DSP_SEND_CADENCE = 25,
    DSP_SEND_DTMF = 26,
    DSP_CLEAR_TONES = 27,
    DSP_CLEAR_CADENCE = 28,
    DSP_CONFIGURE_MFC = 29,
    DSP_SEND_MFC = 30,
    ECHOCANCELLER_ACTIVE = 31,
    ECHOCANCELLER_RETRIEVE = 32,
    SET_AUDIO_PATH = 33,
    DSP_DTMF_SUPPRESSION_EN = 34,
    DSP_DTMF_SUPPRESSION_DIS = 35,
    SIMCLIENT_CONTROL = 36,
    DSP_INPUT_VOLUME = 37,
    DSP_OUTPUT_VOLUME = 38,
    DSP_INPUT_AGC_ENABLE = 39,
    DSP_INPUT_AGC_DISABLE = 40,
    DSP_OUTPUT_AGC_ENABLE = 41,
    DSP_OUTPUT_AGC_DISABLE = 42,
    DSP_SEND_FREQUENCY = 43,
    FXO_LINE_IMPEDANCE = 44,
    FXO_GET_LINE_STATE = 45,
    FXOHI_HIGH_IMP_EVENTS_EN = 46,
    FXOHI_HIGH_IMP_EVENTS_DIS = 47,
    LINK_BYPASS_START = 48,
    LINK_BYPASS_STOP = 49,
    LINK_BYPASS_SIGNAL = 50,
    LINK_BYPASS_STATUS = 51,
    DIRECT_COMMAND = 52,
    DSP_DTMF_DETECTION_EN = 53,
    DSP_DTMF_DETECTION_DIS = 54,
    DSP_PULSE_DETECTION_EN = 55,
    DSP_PULSE_DETECTION_DIS = 56,
    DSP_SET_CHANNEL_PROFILE = 57,
    DSP_DETEC_PROFILE_CONFIG = 58,
    DSP_CUSTOM_DETEC_CONFIG = 59,
    FXS_LINE_DISTANCE = 60,
    // 61 to 65 unused
    DSP_SEND_FSK = 66,
    DSP_FSK_DETECTION_EN = 67,
    DSP_FSK_DETECTION_DIS = 68,
    // 69 unused
    R2_MAKE_CALL = 70,
    R2_RINGBACK = 71,
    R2_CONNECT = 72,
    R2_DISCONNECT = 73,
    R2_PRE_CONNECT = 74,
    R2_CHANGE_LINE_CONDITION = 75,
    R2_LOCK = 76,
    R2_UNLOCK = 77,
    R2_SEND_FAIL = 78,
    R2_REMOVE_FAIL = 79,
    R2_ENABLE_SIGLOG_CHANNEL = 80,
    R2_DISABLE_SIGLOG_CHANNEL = 81,
    R2_ENABLE_SIGLOG_RANGE = 82,
    R2_DISABLE_SIGLOG_RANGE = 83,
    R2_ENABLE_DBGLOG_CHANNEL = 84,
    R2_DISABLE_DBGLOG_CHANNEL = 85,
    R2_ENABLE_DBGLOG_RANGE = 86,
    R2_DISABLE_DBGLOG_RANGE = 87,
    R2_SET_LINK_PROFILE = 88,
    R2_SEND_END_OF_NUMBER = 89,
    CAS_TRIGGER_DETECTION = 90,
    // Sent, but without a row in the name table.
    GSM_ADJUST_BAUD_RATE = 91,
    GSM_LED_CONTROL = 92,
};

// The name table: exactly the named rows, 91 and 92 have none.
constexpr unsigned NameCount = 85;
extern const comm::Msg_t Names[NameCount];
// The name of a code, null without a row.
const char* NameOf(unsigned code);
}  // namespace Cmd

namespace Evt {
enum Codes : uint16_t {
    INVALID = 0,
    DEVICE_DESCR = 1,
    LINK_STATUS = 2,
    CAS_STATE = 3,
    LINK_ERRORS = 4,
    LINK_ACTIVATED = 5,
    LINK_DEACTIVATED = 6,
    HDLC_DATA_RECV = 7,
    HDLC_DATA_CONF = 8,
    TERMINATE = 9,
    FXO_LINE_STATE = 10,
    FXO_HOOK_CHANGED = 11,
    FXO_RING_CHANGED = 12,
    FXO_POLARITY_REVERSAL = 13,
    FXS_BRANCH_STATE = 14,
    FXS_HOOK_CHANGED = 15,
    GSM_AT_EVENT = 16,
    DSP_GENERATION_FINISH = 17,
    DSP_TONE_DETECTED = 18,
    DSP_DTMF_DETECTED = 19,
    DSP_DTMF_SEND_FINISH = 20,
    DSP_MFC_DETECTED = 21,
    DSP_EVENT_DATA_RECV = 22,
    ECHOCANCELLER_INFO = 23,
    HDLC_DATA_CHUNK = 24,
    LINK_BYPASS_NOT_PRESENT = 25,
    LINK_BYPASS_ENABLED = 26,
    LINK_BYPASS_DISABLED = 27,
    DSP_PULSE_DETECTED = 28,
    LINE_SYNC_MODE = 29,
    HOLDOVER_MODE = 30,
    FREERUN_MODE = 31,
    SIMCLIENT_EVT = 32,
    SIMPD_EVT = 33,
    MEDIA_CONTROL_EVENT = 34,
    FXS_PHYSICAL_FAILURE = 35,
    FXO_PHYSICAL_FAILURE = 36,
    GSM_PHYSICAL_FAILURE = 37,
    DSP_FSK_DETECTED = 38,
    DSP_FSK_GENERATED = 39,
    // 40 to 69 unused
    R2_RELEASE = 70,
    R2_SEIZURE_START = 71,
    R2_NEW_CALL = 72,
    R2_SEIZE_RESULT = 73,
    R2_CALL_SUCCESS = 74,
    R2_CALL_FAIL = 75,
    R2_NO_ANSWER = 76,
    R2_CONGESTION = 77,
    R2_CONNECT = 78,
    R2_DISCONNECT = 79,
    R2_CHANNEL_FAIL = 80,
    R2_BILLING_PULSE = 81,
    R2_DIALED_DIGIT = 82,
    R2_MFC_LOG = 83,
    R2_LINE_LOG = 84,
    R2_DBG_LOG = 85,
};

// One past the highest event code: the size of a session's handler table.
constexpr unsigned CodeLimit = 86;
constexpr unsigned NameCount = 56;
extern const comm::Msg_t Names[NameCount];
const char* NameOf(unsigned code);
}  // namespace Evt

// The label of module 4 in envelope traces, with its trailing blank.
constexpr const char* TraceLabel = "RIViZ ";
// Registers both name tables for module 4 unless the module has names
// already; whether this call registered them.
bool RegisterMessageStrings();

}  // namespace KRiviz
