#pragma once
// The vocabulary shared by the gateway core and the SIP device: the codes of
// gateway commands and events as they travel in envelopes, the codes of the
// asynchronous-commands queue, the call states of a gateway call, the codec
// indexes of the API's codec lists and the media transports.

#include <cstdint>

namespace voip {

struct KGwCmdId {
    enum Code : uint16_t {
        ASSOCIATE_SIP_CHANNEL = 1,
        CANCEL_SIP_CALL = 2,
        MAKE_CALL = 3,
        DISCONNECT = 4,
        PRE_CONNECT = 5,
        CONNECT = 6,
        RINGBACK = 7,
        CALL_HOLD_START = 8,
        CALL_HOLD_STOP = 9,
        SEND_SIP_DATA = 10,
        ATTENDED_TRANSFER_CALL = 11,
        UNATTENDED_TRANSFER_CALL = 12,
        ACCEPT_TRANSFER_CALL = 13,
        REGISTER = 14,
        SWITCH_TO_T38 = 15,
        LOCK_INCOMING = 16,
        UNLOCK_INCOMING = 17,
        RELOAD_CONFIG = 20,
        MESSAGE_SUMMARY = 21,
        RESET_CHANNEL = 22,
        SEND_OPTIONS = 23,
        REGISTER_RESPONSE = 24,
        SWITCH_TO_T38_RESPONSE = 25,
        START_FAX_TX = 26,
        STOP_FAX_TX = 27,
        ADD_FAX_FILE = 28,
        START_FAX_RX = 29,
        STOP_FAX_RX = 30,
        SEND_HEADER_EXTENSIONS = 31,
        UPDATE = 32,  // named, never dispatched
        SEND_DTMF = 33,
        STUN_MESSAGE_RX = 34,
        SDP_UPDATE = 35,
        SDP_UPDATED_RESPONSE = 36,
        MESSAGE = 37,
        INFO = 38,
    };
    static constexpr unsigned Last = INFO;
};

struct KGwEvtId {
    enum Code : uint16_t {
        CHANNEL_FREE = 1,
        CHANNEL_FAIL = 2,
        SIP_INVITE = 3,
        SIP_CANCEL = 4,
        NEW_CALL = 5,
        CONNECT = 6,
        DISCONNECT = 7,
        CALL_SUCCESS = 8,
        CALL_FAIL = 9,
        SIP_DATA = 10,
        CALL_HOLD_START = 11,
        CALL_HOLD_STOP = 12,
        DTMF_DETECTED = 13,
        REGISTER_INFO = 14,
        ATTENDED_TRANSFER_FAIL = 15,
        ATTENDED_TRANSFER_SUCCESS = 16,
        UNATTENDED_TRANSFER_FAIL = 17,
        UNATTENDED_TRANSFER_SUCCESS = 18,
        TRANSFER_RECEIVED = 19,
        MEDIA_START = 20,
        MEDIA_STOP = 21,
        MEDIA_UPDATE = 22,
        PROGRESS_INDICATOR = 23,
        SWITCH_TO_T38 = 24,
        SWITCH_TO_T38_RESULT = 25,
        MESSAGE_SUMMARY_INFO = 26,
        MESSAGE_SUMMARY_NOTIFICATION = 27,
        HEADER_EXTENSIONS = 28,
        OPTIONS_RESULT = 29,
        REGISTER = 30,
        FAX_CHANNEL_FREE = 31,
        STUN_MESSAGE_TX = 34,
        SDP_UPDATED = 35,
        SDP_UPDATE_RESULT = 36,
        TRANSFER_RESULT = 37,
        MESSAGE = 38,
        TRYING = 39,
        INFO = 40,
    };
    static constexpr unsigned Last = INFO;
};

// The work items of the asynchronous-commands thread.
struct KGwAsynCmdId {
    enum Code : uint32_t {
        MAKE_CALL = 1,
        DISCONNECT = 2,
        RINGBACK = 3,
        PRE_CONNECT = 4,
        CONNECT = 5,
        REGISTER = 6,
        MESSAGE_SUMMARY = 7,
        SEND_OPTIONS = 8,
        UPDATE = 9,
        STUN_COMPLETED = 20,
        STUN_SEND_MESSAGE = 21,
        STUN_MESSAGE_RECEIVED = 22,
    };
};

// The "UNKNOWN" outside the named rows.
const char* GetCmdIdText(unsigned code);
const char* GetEvtIdText(unsigned code);

// Call states of a gateway call: INVITE calls 0 to 15, then the records of
// registrations, subscriptions and OPTIONS.
enum KGwCallState : uint32_t {
    CALL_STATE_IDLE = 0,
    CALL_STATE_INCOMING_OFFERED = 1,
    CALL_STATE_OUTGOING_SENT = 2,
    CALL_STATE_OUTGOING_STUN = 3,
    CALL_STATE_INCOMING_NEW = 4,
    CALL_STATE_OUTGOING_ALERTING = 5,
    CALL_STATE_INCOMING_RINGBACK = 6,
    CALL_STATE_INCOMING_RINGBACK_STUN = 7,
    CALL_STATE_OUTGOING_EARLY_MEDIA = 8,
    CALL_STATE_INCOMING_PRE_CONNECT = 9,
    CALL_STATE_INCOMING_PRE_CONNECT_STUN = 10,
    CALL_STATE_INCOMING_CONNECT = 11,
    CALL_STATE_OUTGOING_CONNECTED = 12,
    CALL_STATE_INCOMING_CONNECTED = 13,
    CALL_STATE_INCOMING_CONNECT_STUN = 14,
    CALL_STATE_CLOSING = 15,
    CALL_STATE_REGISTER_FIRST = 16,
    CALL_STATE_REGISTER_LAST = 20,
    CALL_STATE_SUBSCRIBE_FIRST = 21,
    CALL_STATE_SUBSCRIBE_LAST = 25,
    CALL_STATE_OPTIONS_SENT = 26,
    CALL_STATE_OPTIONS_STUN = 27,
    CALL_STATE_OPTIONS_RECEIVED = 28,
    CALL_STATE_REGISTER_RECEIVED = 29,
};

// Codecs as the VoIP configuration names them; 9 is offered only by
// interconnection channels, every value above is ignored.
enum KVoIPCodecIndex : uint32_t {
    kvciG711A = 0,
    kvciG711U = 1,
    kvciGSM = 2,
    kvciG729 = 3,
    kvciILBC = 4,
    kvciDVI4 = 5,
    kvciG729A = 6,
    kvciG729B = 7,
    kvciAMR = 8,
    kvciInterconnection = 9,
};
inline constexpr uint32_t kvciLast = kvciInterconnection;

// The audio transport of a media line; the same numbers are the SIP stack's
// media profiles, and 6 means not given.
enum KVoIPAudioTransportType : uint32_t {
    kvatRtpAvp = 0,
    kvatTcpRtpAvp = 1,
    kvatRtpSavp = 2,
    kvatRtpSavpf = 3,
    kvatUdpTlsRtpSavp = 4,
    kvatUdpTlsRtpSavpf = 5,
    kvatNotGiven = 6,
};

// Media directions (RFC 3264).
enum KGwMediaMode : uint8_t {
    kgmmInactive = 0,
    kgmmRecvOnly = 1,
    kgmmSendOnly = 2,
    kgmmSendRecv = 3,
    kgmmNotSet = 4,
};

// The port a STUN or ICE packet belongs to.
enum StunType : uint32_t { STUN_SIP = 0, STUN_RTP = 1, STUN_RTCP = 2 };

// Transport letters of the SIP stack.
inline constexpr uint8_t kTransportUdp = 'U';
inline constexpr uint8_t kTransportTcp = 'T';
inline constexpr uint8_t kTransportTls = 'L';
inline constexpr uint8_t kTransportWs = 'W';
inline constexpr uint8_t kTransportWss = 'V';
inline constexpr uint8_t kTransportNone = 255;

}  // namespace voip
