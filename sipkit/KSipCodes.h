#pragma once
// The numbers that bind the kit: entity ids, primitive codes, session-control
// message ids, header ids and error codes.

#include <cstdint>

namespace sipkit {

// Entities.
constexpr uint8_t kEntityApplication = 65;  // 'A'
constexpr uint8_t kEntitySm = 122;          // 'z'
constexpr uint8_t kEntitySip = 126;         // '~'
constexpr uint8_t kEntitySsc = 131;
constexpr uint8_t kEntityIpUdp = 113;       // 'q'
constexpr uint8_t kEntityIp = 116;          // 't'
constexpr uint8_t kEntitySsl = 132;
constexpr uint8_t kEntityWebSocket = 138;

// Stack management.
constexpr uint8_t SM_EXECUTE_CO = 33;
constexpr uint8_t SM_SET_CONFIG_RQ = 67;
constexpr uint8_t SM_RESET_CONFIG_RQ = 68;
constexpr uint8_t SM_INIT_RQ = 69;
constexpr uint8_t SM_STOP_RQ = 70;
constexpr uint8_t SM_REPORT_ROUTING_RQ = 76;
constexpr uint8_t SM_SET_CONFIG_CO = 99;
constexpr uint8_t SM_RESET_CONFIG_CO = 100;
constexpr uint8_t SM_INIT_CO = 101;
constexpr uint8_t SM_STOP_CO = 102;
constexpr uint8_t SM_REPORT_IN = 107;
constexpr uint8_t kResultDone = 2;
constexpr uint8_t kResultFailed = 3;

// IP transport <-> SIP entity.
constexpr uint8_t IP_UDP_DATA_RQ = 'Z';
constexpr uint8_t IP_UDP_DATA_IN = 'z';
constexpr uint8_t IP_TCP_DATA_RQ = 'U';
constexpr uint8_t IP_TCP_DATA_IN = 'u';
constexpr uint8_t IP_TCP_CLOSED_IN = 'x';
// A connection a peer opened (payload: its address record); its release.
constexpr uint8_t IP_TCP_ACCEPTED_IN = 'a';
constexpr uint8_t IP_TCP_RELEASE_RQ = 'X';
// A data request that could not be written (its connection gone or its
// write failed); payload: the text that did not leave.
constexpr uint8_t IP_TCP_UNSENT_IN = 'n';
// Application -> IP: one datagram from a SIP UDP socket (STUN of SIP).
constexpr uint8_t IP_RAW_DATA_RQ = 'S';

// A timer expiry delivered to its entity.
constexpr uint8_t kTimerExpiry = 255;

// Method codes (SipMethod2Text); the primitives of the SIP and the
// session-control entities follow them: RQ = method, RS = +32, CO = +128,
// IN = +160.
enum KSipMethod : uint8_t {
    kInvite = 65, kAck = 66, kOptions = 67, kBye = 68, kCancel = 69, kRegister = 70,
    kInfo = 71, kPrack = 72, kSubscribe = 73, kNotify = 74, kRefer = 75, kUpdate = 76,
    kMessage = 77, kPublish = 80, kCloseSession = 82, kUnknownMethod = 84,
};
constexpr uint8_t kRs = 32, kCo = 128, kIn = 160;

constexpr uint8_t SSC_ERROR_IN = 63;
// RFC 4028: the session's refresh is due (this side refreshes).
constexpr uint8_t SSC_SESSION_REFRESH_RQ = 115;
// Profiles: the application registers each of its SIP identities with the
// headers the kit adds to that profile's messages when they carry none.
constexpr uint8_t SSC_PROFILE_REG_RQ = 40;
constexpr uint8_t SSC_PROFILE_REG_CO = 41;
constexpr uint8_t SSC_PROFILE_REMOVE_RQ = 43;
constexpr uint8_t SSC_PROFILE_REMOVE_CO = 45;
constexpr uint16_t kNoProfile = 0xFFFF;
// Media profiles: per user agent the formats, ports and T.38 parameters the
// kit offers on a media line that names none of its own.
constexpr uint8_t SSC_MEDIA_PROFILE_REG_RQ = 60;
constexpr uint8_t SSC_MEDIA_PROFILE_REG_CO = 62;
constexpr uint8_t SSC_CALL_FLUSH_RQ = 48;
// The kit asks the application to start, change or stop negotiated media.
constexpr uint8_t SSC_MEDIA_UPDATE_RQ = 42;
// The identities and credentials of a session, before its first request or
// answer.
constexpr uint8_t SSC_PARAM_SESSION_RQ = 52;
constexpr uint8_t SSC_CALL_CLOSED_IN = 88;
constexpr uint8_t SIP_ERROR_IN = 63;

// Session-control message ids of the handles.
enum KSscMessageId : uint8_t {
    SSC_M_ID_INVITE = 0, SSC_M_ID_BYE = 1, SSC_M_ID_REGISTER = 2, SSC_M_ID_ACK = 3,
    SSC_M_ID_OPTIONS = 4, SSC_M_ID_CANCEL = 5, SSC_M_ID_INFO = 6, SSC_M_ID_PRACK = 7,
    SSC_M_ID_SUBSCRIBE = 8, SSC_M_ID_NOTIFY = 9, SSC_M_ID_REFER = 10, SSC_M_ID_UPDATE = 11,
    SSC_M_ID_MESSAGE = 12, SSC_M_ID_INVITE_CO = 13, SSC_M_ID_BYE_CO = 14,
    SSC_M_ID_REGISTER_CO = 15, SSC_M_ID_OPTIONS_CO = 16, SSC_M_ID_CANCEL_CO = 17,
    SSC_M_ID_INFO_CO = 18, SSC_M_ID_PRACK_CO = 19, SSC_M_ID_SUBSCRIBE_CO = 20,
    SSC_M_ID_NOTIFY_CO = 21, SSC_M_ID_REFER_CO = 22, SSC_M_ID_UPDATE_CO = 23,
    SSC_M_ID_MESSAGE_CO = 26, SSC_M_ID_PROFILE = 31, SSC_M_ID_PROFILE_REMOVE = 32,
    SSC_M_ID_CLOSE_SESSION = 33, SSC_M_ID_MEDIA_PROFILE = 43, SSC_M_ID_CLOSE_SESSION_CO = 34,
    SSC_M_ID_PARAM_SESSION = 35,
    SSC_M_ID_ANY = 255,
};

// Header ids of the handles.
enum KSscHeaderId : uint16_t {
    SSC_H_PROFILE_PARAM = 0, SSC_H_ALLOW = 9, SSC_H_REQUEST_URI = 3, SSC_H_STATUS = 4, SSC_H_CALL_ID = 12, SSC_H_CONTACT = 14,
    SSC_H_CONTENT_TYPE = 18, SSC_H_CSEQ = 19, SSC_H_EXPIRES = 22, SSC_H_FROM = 23,
    SSC_H_REASON = 39, SSC_H_SUPPORTED = 52, SSC_H_TO = 54, SSC_H_VIA = 57, SSC_H_EXTENSION = 104,
    SSC_H_MESSAGE_BODY = 109, SSC_H_T38_MEDIA_PROFILE = 110, SSC_H_AUDIO_FORMAT = 111,
    SSC_H_AUDIO_MEDIA_PROFILE = 112,
    // Digest (RFC 2617): name = scheme, params = the parameter list as sent.
    SSC_H_AUTHORIZATION = 8, SSC_H_PROXY_AUTHENTICATE = 36, SSC_H_PROXY_AUTHORIZATION = 37,
    SSC_H_WWW_AUTHENTICATE = 59,
    // Credentials of a session: name = realm, display = user, text = password.
    SSC_H_USER_AUTH = 130,
    // Max-Forwards: number. Route: uri, number = IPv6 scope id.
    SSC_H_MAX_FORWARDS = 30, SSC_H_ROUTE = 42,
    // SIP-I part (RFC 3204): name = content-type parameters, params =
    // Content-Disposition, text = the ISUP bytes.
    SSC_H_ISUP_BODY = 120,
    // Diversion (RFC 5806): display, uri, params (after the URI).
    SSC_H_DIVERSION = 125,
    // The explicit destination of a request: uri.host (may be empty: then
    // the Request-URI's host), uri.port.
    SSC_H_SEND_TO = 126,
    // The headers part of a URI (RFC 3261 19.1.1, "name=value&..." with "%"
    // escapes) whose pairs become headers of an INVITE: text.
    SSC_H_URI_HEADERS = 127,
    // Dialog and event headers: Require (name = option tag), Session-Expires
    // (number = delta, name = refresher), Event (name = package, params),
    // Accept (name = media range), Subscription-State (name = state,
    // number = expires, 0xFFFFFFFF none; params = the others), Subject
    // (text), Refer-To and Referred-By (display, uri, params).
    SSC_H_ACCEPT = 1, SSC_H_EVENT = 21, SSC_H_REFER_TO = 40, SSC_H_REFERRED_BY = 41,
    SSC_H_REQUIRE = 44, SSC_H_SESSION_EXPIRES = 47, SSC_H_SUBJECT = 51,
    SSC_H_SUBSCRIPTION_STATE = 53,
    // Replaces of a received INVITE (RFC 3891): text = the value as
    // received, number = the connection id of the dialog it names.
    SSC_H_REPLACES = 43,
    // SDP (sipkit/KSdp.h)
    SSC_H_SDP_BODY = 105, SSC_H_SDP_AUDIO_LINE = 114, SSC_H_SDP_T38_LINE = 115,
    SSC_H_SDP_CRYPTO = 136, SSC_H_SDP_KEY_PARAM = 138,
    // Negotiated media (sipkit/KSipMedia.h): an RTP media event and its
    // common formats.
    SSC_H_RTP_MEDIA_EVENT = 106, SSC_H_T38_MEDIA_EVENT = 107, SSC_H_RTP_MEDIA_FORMAT = 108,
};

// The kind of a handle that only stores headers (a received SDP kept for
// relaying); it is never formatted.
constexpr uint8_t SSC_M_ID_STORE = 49;

// Error codes of SSC_ERROR_IN.
constexpr uint16_t SIP_ERR_NO_REMOTE_RESPONSE = 24;
constexpr uint16_t SIP_ERR_NO_LOCAL_RESPONSE = 25;
constexpr uint16_t SIP_ERR_PARAM_CONTENT = 19;
constexpr uint16_t SIP_ERR_CONNECTION = 28;
constexpr uint16_t SIP_ERR_NO_ADDRESS = 29;
// RFC 3262: a reliable provisional response was never acknowledged.
constexpr uint16_t SIP_ERR_NO_PRACK = 57;

// Method code of a method name; kUnknownMethod for any other.
uint8_t MethodCode(const char* name);
// Name of a method code; "" for an unknown one.
const char* MethodName(uint8_t code);

}  // namespace sipkit
