// The texts of the SIP stack's numeric codes, for the gateway's logs: one
// table per code family, each row a code and its constant text.

#include <algorithm>
#include <iterator>

#include "gw/KGwUserApplication.h"

namespace voip {

namespace {

struct KCodeText {
    int code;
    const char* text;
};

template <size_t N>
const char* Find(const KCodeText (&rows)[N], int code, const char* fallback) {
    auto found = std::find_if(std::begin(rows), std::end(rows),
                              [code](const KCodeText& row) { return row.code == code; });
    return found == std::end(rows) ? fallback : found->text;
}

constexpr const char* kUnknown = "UNKNOWN";

constexpr KCodeText kSipError[] = {
    {10, "SIP_ERR_MEMORY"}, {11, "SIP_ERR_WRONG_NAI"}, {12, "SIP_ERR_WRONG_EQUIPMENT"},
    {13, "SIP_ERR_UNKNOWN_NAI"}, {14, "SIP_ERR_INACTIVE_NAI"}, {15, "SIP_ERR_TI_ALLOC"},
    {16, "SIP_ERR_CFG_TMP_MEMORY"}, {17, "SIP_ERR_CONN_ID_ALREADY_USED"},
    {18, "SIP_ERR_PARAM_LENGTH"}, {19, "SIP_ERR_PARAM_CONTENT"}, {20, "SIP_ERR_PARAM_NUMBER"},
    {21, "SIP_ERR_PARAM_OVERFLOW"}, {22, "SIP_ERR_EVENT_ID"}, {24, "SIP_ERR_NO_REMOTE_RESPONSE"},
    {25, "SIP_ERR_NO_LOCAL_RESPONSE"}, {26, "SIP_ERR_PARAM_MISSING"},
    {27, "SIP_ERR_UNKNOWN_CLIENT_TRANS"}, {28, "SIP_ERR_CONNECTION"}, {29, "SIP_ERR_NO_ADDRESS"},
    {30, "SIP_ERR_NO_MORE_CALL"}, {31, "SIP_ERR_DATA_SIZE"}, {32, "SIP_ERR_CONN_ID_TOO_HIGH"},
    {33, "SIP_ERR_INCOMPLETE_MESSAGE"}, {34, "SIP_ERR_NO_TRANSACTION"}, {35, "SIP_ERR_INTERNAL"},
    {36, "SIP_ERR_NO_FINAL_RESPONSE"}, {37, "SIP_ERR_RECEIVED_MESSAGE"},
    {38, "SIP_ERR_TRANSACTION"}, {39, "SIP_ERR_UPPER_RESPONSE"}, {40, "SIP_ERR_RECEIVED_CALL"},
    {41, "SIP_ERR_SAVED_RESPONSE"}, {42, "SIP_ERR_LOOP_DETECTED"}, {43, "SIP_ERR_UNKNOWN_PARAM"},
    {44, "SIP_ERR_INVITE_NOT_ALLOWED"}, {45, "SIP_ERR_NEGATIVE_BYE"}, {46, "SIP_ERR_CONGESTION"},
    {47, "SIP_ERR_RESPONSE"}, {48, "SIP_ERR_HOST_IP_ADDRESS"}, {49, "SIP_ERR_ALLOC_CALL_CONTEXT"},
    {51, "SIP_ERR_INVALID_SSL_SERV_CERTIF"}, {52, "SIP_ERR_TLS_INVALID_HOST_DST"},
    {53, "SIP_ERR_BAD_STATE"}, {54, "SIP_ERR_NESTED_100REL"}, {55, "SIP_ERR_ROLE"},
    {56, "SIP_ERR_TRANS_ID"}, {57, "SIP_ERR_PRACK_TIMEOUT"},
    {63, "SIP_ERR_INVALID_WEBSOCKET_SERV_CERTIF"}, {64, "SIP_ERR_WEBSOCKET_INVALID_HOST_DST"},
    {400, "SIP_RET_BAD_REQUEST"}, {401, "SIP_RET_UNAUTHORIZED"}, {402, "SIP_RET_PAYMENT_REQUIRED"},
    {403, "SIP_RET_FORBIDDEN"}, {404, "SIP_RET_NOT_FOUND"}, {405, "SIP_RET_METHOD_NOT_ALLOWED"},
    {406, "SIP_RET_NOT_ACCEPTABLE"}, {407, "SIP_RET_PROXY_AUTHENTICATION"},
    {408, "SIP_RET_REQUEST_TIMEOUT"}, {409, "SIP_RET_CONFLICT"}, {410, "SIP_RET_GONE"},
    {411, "SIP_RET_LENGTH_REQUIRED"}, {412, "SIP_RET_CONDITIONAL_REQUEST_FAILED"},
    {413, "SIP_RET_REQUEST_ENTITY_TOO_LARGE"}, {414, "SIP_RET_REQUEST_URI_TOO_LARGE"},
    {415, "SIP_RET_UNSUPPORTED_MEDIA_TYPE"}, {416, "SIP_RET_UNSUPPORTED_URI_SCHEME"},
    {420, "SIP_RET_BAD_EXTENSION"}, {421, "SIP_RET_EXTENSION_REQUIRED"},
    {422, "SIP_RET_SESSION_INTERVAL_TOO_SMALL"}, {423, "SIP_RET_TOO_BRIEF"},
    {480, "SIP_RET_TEMPORARILY_NOT_AVAILABLE"}, {481, "SIP_RET_DIALOG_NOT_EXIST"},
    {482, "SIP_RET_LOOP_DETECTED"}, {483, "SIP_RET_TOO_MANY_HOPS"},
    {484, "SIP_RET_ADDRESS_INCOMPLETE"}, {485, "SIP_RET_AMBIGUOUS"}, {486, "SIP_RET_BUSY_HERE"},
    {487, "SIP_RET_REQUEST_TERMINATED"}, {488, "SIP_RET_NOT_ACCEPTABLE_HERE"},
    {489, "SIP_RET_BAD_EVENT"}, {491, "SIP_RET_REQUEST_PENDING"}, {493, "SIP_RET_UNDECIPHERABLE"},
    {500, "SIP_RET_INTERNAL_SERVER_ERROR"}, {501, "SIP_RET_NOT_IMPLEMENTED"},
    {502, "SIP_RET_BAD_GATEWAY"}, {503, "SIP_RET_SERVICE_UNAVAILABLE"},
    {504, "SIP_RET_GATEWAY_TIME_OUT"}, {505, "SIP_RET_VERSION_NOT_SUPPORTED"},
    {513, "SIP_RET_MESSAGE_TOO_LARGE"}, {600, "SIP_RET_BUSY_EVERYWHERE"}, {603, "SIP_RET_DECLINE"},
    {604, "SIP_RET_DOES_NOT_EXIST_ANYWHERE"}, {606, "SIP_RET_GLOBAL_NOT_ACCEPTABLE"},
};

constexpr KCodeText kSscError[] = {
    {97, "SSC_UNKNOWN_UAI"}, {98, "SSC_DISCARDED_EVENT"}, {99, "SSC_AUTHORIZATION_MISSING"},
    {100, "SSC_ALLOC_HEADER_FAILURE"}, {101, "SSC_AUTHORIZATION_FAILURE"},
    {102, "SSC_NO_TRANS_4_RESPONSE"}, {103, "SSC_REASSEMBLE_ERROR"},
    {104, "SSC_UNKNOWN_SUBS_STATE"}, {105, "SSC_MISSING_PARAMETER"},
    {106, "SSC_REFRESH_SESSION_ERROR"}, {107, "SSC_BAD_HEADER"}, {108, "SSC_UNKNOWN_CONN_ID"},
    {109, "SSC_UNKNOWN_TRANS_ID"}, {110, "SSC_UNKNOWN_CREDENTIALS"}, {111, "SSC_UNKNOWN_TRANS"},
    {112, "SSC_UNKNOWN_TRANS_CAN"}, {113, "SSC_BAD_CSEQ"}, {114, "SSC_CALL_DIALOG_NOT_FOUND"},
    {115, "SSC_CALL_CONGESTION"}, {116, "SSC_RESSOURCE_ERROR"}, {117, "SSC_TRANSACTION_ERROR"},
};

constexpr KCodeText kSscReason[] = {
    {19, "SSC_ERR_PARAM_CONTENT"}, {20, "SSC_ERR_PARAM_NUMBER"}, {26, "SSC_ERR_PARAM_MISSING"},
    {900, "SSC_ERR_UNWAITING_REQUEST"}, {901, "SSC_ERR_INVALID_HEADER"},
    {902, "SSC_ERR_INVALID_ADDRESS"}, {903, "SSC_ERR_UNKNOWN_TRANSACTION"},
    {904, "SSC_ERR_UNKNOWN_CONN_ID"}, {905, "SSC_ERR_ALLOC_CONN_ID"}, {906, "SSC_ERR_ALLOC_AOR_ID"},
    {907, "SSC_ERR_UNKNOWN_DIALOG_ID"}, {908, "SSC_ERR_ALLOC_TIMER"},
    {909, "SSC_ERR_NO_FREE_DIALOG"}, {910, "SSC_ERR_NO_FREE_CALL"}, {911, "SSC_ERR_UNKNOWN_RTAG"},
    {912, "SSC_ERR_RET_DIALOG_NOT_EXIST"}, {913, "SSC_ERR_NO_REMOTE_RESPONSE"},
    {914, "SSC_ERR_RET_REQUEST_TIMEOUT"},
};

constexpr KCodeText kSscMessage[] = {
    {38, "SSC_SET_PARAM_SESSION_RQ"}, {40, "SSC_PROFILE_REG_RQ"}, {41, "SSC_PROFILE_REG_CO"},
    {42, "SSC_MEDIA_UPDATE_RQ"}, {43, "SSC_PROFILE_REMOVE_RQ"}, {45, "SSC_PROFILE_REMOVE_CO"},
    {47, "SSC_MEDIA_UPDATE_CO"}, {48, "SSC_CALL_FLUSH_RQ"}, {58, "SSC_SET_PARAM_SESSION_CO"},
    {60, "SSC_MEDIA_PROFILE_REG_RQ"}, {62, "SSC_MEDIA_PROFILE_REG_CO"}, {63, "SSC_ERROR_IN"},
    {65, "SSC_INVITE_RQ"}, {66, "SSC_ACK_RQ"}, {67, "SSC_OPTIONS_RQ"}, {68, "SSC_BYE_RQ"},
    {69, "SSC_CANCEL_RQ"}, {70, "SSC_REGISTER_RQ"}, {71, "SSC_INFO_RQ"}, {72, "SSC_PRACK_RQ"},
    {73, "SSC_SUBSCRIBE_RQ"}, {74, "SSC_NOTIFY_RQ"}, {75, "SSC_REFER_RQ"}, {76, "SSC_UPDATE_RQ"},
    {77, "SSC_MESSAGE_RQ"}, {78, "SSC_SUBSCRIBE_STLESS_RQ"}, {79, "SSC_NOTIFY_STLESS_RQ"},
    {80, "SSC_PUBLISH_RQ"}, {81, "SSC_SERV_CONNECT_RQ"}, {82, "SSC_CLOSE_SESSION_RQ"},
    {84, "SSC_UNKNOWN_RQ"}, {88, "SSC_CALL_CLOSED_IN"}, {90, "SSC_MAX_MESSAGE_RQ"},
    {91, "SSC_SET_PROXY_RQ"}, {93, "SSC_SET_PROXY_CO"}, {97, "SSC_INVITE_RS"},
    {99, "SSC_OPTIONS_RS"}, {100, "SSC_BYE_RS"}, {101, "SSC_CANCEL_RS"}, {102, "SSC_REGISTER_RS"},
    {103, "SSC_INFO_RS"}, {104, "SSC_PRACK_RS"}, {105, "SSC_SUBSCRIBE_RS"}, {106, "SSC_NOTIFY_RS"},
    {107, "SSC_REFER_RS"}, {108, "SSC_UPDATE_RS"}, {109, "SSC_MESSAGE_RS"},
    {110, "SSC_SUBSCRIBE_STLESS_RS"}, {111, "SSC_NOTIFY_STLESS_RS"}, {112, "SSC_PUBLISH_RS"},
    {113, "SSC_SERV_CONNECT_CO"}, {114, "SSC_CLOSE_SESSION_RS"}, {115, "SSC_SESSION_REFRESH_RQ"},
    {116, "SSC_UNKNOWN_RS"}, {123, "SSC_MEDIA_PROFILE_REMOVE_RQ"},
    {125, "SSC_MEDIA_PROFILE_REMOVE_CO"}, {193, "SSC_INVITE_CO"}, {195, "SSC_OPTIONS_CO"},
    {196, "SSC_BYE_CO"}, {197, "SSC_CANCEL_CO"}, {198, "SSC_REGISTER_CO"}, {199, "SSC_INFO_CO"},
    {200, "SSC_PRACK_CO"}, {201, "SSC_SUBSCRIBE_CO"}, {202, "SSC_NOTIFY_CO"}, {203, "SSC_REFER_CO"},
    {204, "SSC_UPDATE_CO"}, {205, "SSC_MESSAGE_CO"}, {206, "SSC_SUBSCRIBE_STLESS_CO"},
    {207, "SSC_NOTIFY_STLESS_CO"}, {208, "SSC_PUBLISH_CO"}, {209, "SSC_SERV_DISC_RQ"},
    {210, "SSC_CLOSE_SESSION_CO"}, {212, "SSC_UNKNOWN_CO"}, {225, "SSC_INVITE_IN"},
    {226, "SSC_ACK_IN"}, {227, "SSC_OPTIONS_IN"}, {228, "SSC_BYE_IN"}, {229, "SSC_CANCEL_IN"},
    {230, "SSC_REGISTER_IN"}, {231, "SSC_INFO_IN"}, {232, "SSC_PRACK_IN"},
    {233, "SSC_SUBSCRIBE_IN"}, {234, "SSC_NOTIFY_IN"}, {235, "SSC_REFER_IN"},
    {236, "SSC_UPDATE_IN"}, {237, "SSC_MESSAGE_IN"}, {238, "SSC_SUBSCRIBE_STLESS_IN"},
    {239, "SSC_NOTIFY_STLESS_IN"}, {240, "SSC_PUBLISH_IN"}, {241, "SSC_SERV_DISC_CO"},
    {242, "SSC_CLOSE_SESSION_IN"}, {244, "SSC_UNKNOWN_IN"},
};

constexpr KCodeText kSipMessage[] = {
    {33, "SIP_FLUSH_RQ"}, {40, "SIP_SYNC_IN"}, {41, "SIP_SYNC_RS"}, {43, "SIP_UA_SYNC_IN"},
    {45, "SIP_UA_SYNC_RS"}, {63, "SIP_ERROR_IN"}, {65, "SIP_INVITE_RQ"}, {66, "SIP_ACK_RQ"},
    {67, "SIP_OPTIONS_RQ"}, {68, "SIP_BYE_RQ"}, {69, "SIP_CANCEL_RQ"}, {70, "SIP_REGISTER_RQ"},
    {71, "SIP_INFO_RQ"}, {72, "SIP_PRACK_RQ"}, {73, "SIP_SUBSCRIBE_RQ"}, {74, "SIP_NOTIFY_RQ"},
    {75, "SIP_REFER_RQ"}, {76, "SIP_UPDATE_RQ"}, {77, "SIP_MESSAGE_RQ"},
    {79, "SIP_NOTIFY_STLESS_RQ"}, {80, "SIP_PUBLISH_RQ"}, {81, "SIP_UNKNOWN_RQ"},
    {91, "SIP_UA_SYNC_RQ"}, {93, "SIP_UA_SYNC_CO"}, {97, "SIP_INVITE_RS"}, {99, "SIP_OPTIONS_RS"},
    {100, "SIP_BYE_RS"}, {101, "SIP_CANCEL_RS"}, {102, "SIP_REGISTER_RS"}, {103, "SIP_INFO_RS"},
    {104, "SIP_PRACK_RS"}, {105, "SIP_SUBSCRIBE_RS"}, {106, "SIP_NOTIFY_RS"}, {107, "SIP_REFER_RS"},
    {108, "SIP_UPDATE_RS"}, {109, "SIP_MESSAGE_RS"}, {111, "SIP_NOTIFY_STLESS_RS"},
    {112, "SIP_PUBLISH_RS"}, {113, "SIP_UNKNOWN_RS"}, {193, "SIP_INVITE_CO"},
    {195, "SIP_OPTIONS_CO"}, {196, "SIP_BYE_CO"}, {197, "SIP_CANCEL_CO"}, {198, "SIP_REGISTER_CO"},
    {199, "SIP_INFO_CO"}, {200, "SIP_PRACK_CO"}, {201, "SIP_SUBSCRIBE_CO"}, {202, "SIP_NOTIFY_CO"},
    {203, "SIP_REFER_CO"}, {204, "SIP_UPDATE_CO"}, {205, "SIP_MESSAGE_CO"},
    {207, "SIP_NOTIFY_STLESS_CO"}, {208, "SIP_PUBLISH_CO"}, {209, "SIP_UNKNOWN_CO"},
    {225, "SIP_INVITE_IN"}, {226, "SIP_ACK_IN"}, {227, "SIP_OPTIONS_IN"}, {228, "SIP_BYE_IN"},
    {229, "SIP_CANCEL_IN"}, {230, "SIP_REGISTER_IN"}, {231, "SIP_INFO_IN"}, {232, "SIP_PRACK_IN"},
    {233, "SIP_SUBSCRIBE_IN"}, {234, "SIP_NOTIFY_IN"}, {235, "SIP_REFER_IN"},
    {236, "SIP_UPDATE_IN"}, {237, "SIP_MESSAGE_IN"}, {239, "SIP_NOTIFY_STLESS_IN"},
    {240, "SIP_PUBLISH_IN"}, {241, "SIP_UNKNOWN_IN"},
};

constexpr KCodeText kSipMethod[] = {
    {65, "INVITE"}, {66, "ACK"}, {67, "OPTIONS"}, {68, "BYE"}, {69, "CANCEL"}, {70, "REGISTER"},
    {71, "INFO"}, {72, "PRACK"}, {73, "SUBSCRIBE"}, {74, "NOTIFY"}, {75, "REFER"}, {76, "UPDATE"},
    {77, "MESSAGE"}, {80, "PUBLISH"},
};

constexpr KCodeText kSipParam[] = {
    {1, "SIP_REQUEST_URI"}, {2, "SIP_RETURN_CODE"}, {3, "SIP_ACCEPT"}, {4, "SIP_ACCEPT_ENCODING"},
    {5, "SIP_ACCEPT_LANGUAGE"}, {6, "SIP_ALERT_INFO"}, {7, "SIP_ALLOW"},
    {8, "SIP_AUTHENTICATION_INFO"}, {9, "SIP_AUTHORIZATION"}, {10, "SIP_CALL_ID"},
    {11, "SIP_CALL_INFO"}, {12, "SIP_CONTACT"}, {13, "SIP_CONTENT_DISPOSITION"},
    {14, "SIP_CONTENT_ENCODING"}, {15, "SIP_CONTENT_LANGUAGE"}, {16, "SIP_CONTENT_LENGTH"},
    {17, "SIP_CONTENT_TYPE"}, {18, "SIP_CSEQ"}, {19, "SIP_DATE"}, {20, "SIP_DIVERSION"},
    {21, "SIP_ERROR_INFO"}, {22, "SIP_EXPIRES"}, {23, "SIP_FROM"}, {25, "SIP_IN_REPLY_TO"},
    {26, "SIP_MAX_FORWARDS"}, {27, "SIP_MIME_VERSION"}, {28, "SIP_MIN_EXPIRES"}, {29, "SIP_MIN_SE"},
    {30, "SIP_ORGANIZATION"}, {31, "SIP_P_ASSERTED_IDENTITY"}, {32, "SIP_P_EARLY_MEDIA"},
    {33, "SIP_P_MEDIA_AUTH"}, {34, "SIP_P_PREFERRED_IDENTITY"}, {35, "SIP_PATH"},
    {36, "SIP_PRIORITY"}, {37, "SIP_PRIVACY"}, {38, "SIP_PROXY_AUTHENTICATE"},
    {39, "SIP_PROXY_AUTHORIZATION"}, {40, "SIP_PROXY_REQUIRE"}, {41, "SIP_REASON"},
    {42, "SIP_RECORD_ROUTE"}, {43, "SIP_REPLACES"}, {44, "SIP_REPLY_TO"}, {46, "SIP_REQUIRE"},
    {47, "SIP_RETRY_AFTER"}, {48, "SIP_ROUTE"}, {49, "SIP_SERVER"}, {50, "SIP_SERVICE_ROUTE"},
    {51, "SIP_SESSION_EXPIRES"}, {53, "SIP_SUBJECT"}, {54, "SIP_SUPPORTED"}, {55, "SIP_TIMESTAMP"},
    {56, "SIP_TO"}, {57, "SIP_UNSUPPORTED"}, {58, "SIP_USER_AGENT"}, {59, "SIP_VIA"},
    {60, "SIP_WARNING"}, {61, "SIP_WWW_AUTHENTICATE"}, {62, "SIP_MESSAGE_BODY"},
    {63, "SIP_SDP_MAIN_BODY"}, {64, "SIP_AUDIO_CNCT_DESCR"}, {65, "SIP_RTP_CNCT_DESCR"},
    {66, "SIP_OTHER_CNCT_DESCR"}, {67, "SIP_ORIGIN_CNCT_DESCR"}, {68, "SIP_CONTENT_TYPE_BODY"},
    {69, "SIP_CONTENT_DISP_BODY"}, {70, "SIP_CONTENT_DISP_SDP"}, {71, "SIP_ATM_MAP"},
    {72, "SIP_AAL2_PROFILE"}, {73, "SIP_RSEQ"}, {74, "SIP_RACK"}, {75, "SIP_ALLOW_EVENTS"},
    {76, "SIP_EVENT"}, {77, "SIP_REFER_TO"}, {78, "SIP_REFERRED_BY"}, {79, "SIP_SIP_ETAG"},
    {80, "SIP_SIP_IF_MATCH"}, {81, "SIP_SUBSCRIPTION_STATE"}, {82, "SIP_SIPFRAG_BODY"},
    {83, "SIP_T38_CNCT_DESCR"}, {84, "SIP_MWI_BODY"}, {85, "SIP_P_ASSOCIATED_URI"},
    {86, "SIP_P_CALLED_PARTY_ID"}, {87, "SIP_P_VISITED_NETWORK_ID"},
    {88, "SIP_P_ACCESS_NETWORK_INFO"}, {89, "SIP_P_CHARGING_FUNCT_ADD"},
    {90, "SIP_P_CHARGING_VECTOR"}, {91, "SIP_DTMF_RELAY"}, {92, "SIP_CAPA_DECLARATION"},
    {119, "SIP_CRYPTO_ATTRIBUTE"},
};

constexpr KCodeText kSipState[] = {
    {1, "SIP_STATE_IDLE"}, {2, "SIP_STATE_CALLING"}, {3, "SIP_STATE_INVITE_CANCELING"},
    {4, "SIP_STATE_RINGING"}, {5, "SIP_STATE_CONNECTING"}, {6, "SIP_STATE_CALLING_FAILURE"},
    {7, "SIP_STATE_ACTIVE"}, {8, "SIP_STATE_CALL_PROCEEDING"}, {9, "SIP_STATE_CALLED_FAILURE"},
    {10, "SIP_STATE_CALLED_BYE"}, {11, "SIP_STATE_CALLED_CANCELED"},
    {12, "SIP_STATE_CALLED_SUCCESS"}, {13, "SIP_STATE_LOCAL_BYE"}, {14, "SIP_STATE_REMOTE_BYE"},
    {15, "SIP_STATE_OPTIONS_RQ"}, {16, "SIP_STATE_OPTIONS_IN"}, {17, "SIP_STATE_REGISTER_RQ"},
    {18, "SIP_STATE_REGISTER_IN"}, {19, "SIP_STATE_SUBSCRIBE"}, {20, "SIP_STATE_PUBLISH_RQ"},
    {21, "SIP_STATE_PUBLISH_IN"}, {22, "SIP_STATE_MESSAGE_RQ"}, {23, "SIP_STATE_MESSAGE_IN"},
};

constexpr KCodeText kSipEvent[] = {
    {65, "Transport Outgoing Connection is opened"},
    {66, "Transport Incoming Connection is opened"},
    {67, "Transport Outgoing Connection is closed"},
    {68, "Transport Incoming Connection is closed"}, {69, "Transport Connection in error"},
};

constexpr KCodeText kSipContentType[] = {
    {42, "*"}, {65, "application"}, {69, "message"}, {73, "image"}, {77, "multipart"},
    {79, "model"}, {84, "text"}, {85, "audio"}, {86, "video"},
};

constexpr KCodeText kSscDiversionReason[] = {
    {1, "unknown"}, {2, "user-busy"}, {3, "no-answer"}, {4, "unavailable"}, {5, "unconditional"},
    {6, "time-of-day"}, {7, "do-not-disturb"}, {8, "deflection"}, {9, "follow-me"},
    {10, "out-of-service"}, {11, "away"},
};

constexpr KCodeText kSscDiversionPrivacy[] = {
    {1, "full"}, {2, "name"}, {3, "uri"}, {4, "off"},
};

constexpr KCodeText kSipStatusCode[] = {
    {100, "Trying"}, {180, "Ringing"}, {181, "Call is Being Forwarded"}, {182, "Queued"},
    {183, "Session Progress"}, {200, "OK"}, {202, "Accepted"}, {300, "Multiple Choices"},
    {301, "Moved Permanently"}, {302, "Moved Temporarily"}, {305, "Use Proxy"},
    {380, "Alternative Service"}, {400, "Bad Request"}, {401, "Unauthorized"},
    {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
    {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
    {409, "Conflict"}, {410, "Gone"}, {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"}, {415, "Unsupported Media Type"},
    {416, "Unsupported URI Scheme"}, {420, "Bad Extension"}, {421, "Extension Required"},
    {422, "Session Interval Too Small"}, {423, "Interval Too Brief"},
    {429, "Provide Referrer Identity"}, {480, "Temporarily Unavailable"},
    {481, "Call/Transaction Does Not Exist"}, {482, "Loop Detected"}, {483, "Too Many Hops"},
    {484, "Address Incomplete"}, {485, "Ambiguous"}, {486, "Busy Here"},
    {487, "Request Terminated"}, {488, "Not Acceptable Here"}, {491, "Request Pending"},
    {493, "Undecipherable"}, {500, "Server Internal Error"}, {501, "Not Implemented"},
    {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Server Time-out"},
    {505, "Version Not Supported"}, {513, "Message Too Large"}, {600, "Busy Everywhere"},
    {603, "Decline"}, {604, "Does Not Exist Anywhere"}, {606, "Not Acceptable"},
};

// MIME subtypes by type; 42 ("*") stands under every type.
constexpr KCodeText kSubtypes65[] = {
    {48, "vnd.etsi.mcid+xml"}, {49, "simservs+xml"}, {50, "vnd.etsi.pstn+xml"},
    {51, "x-session-info"}, {52, "vnd.etsi.cug+xml"}, {53, "pelmo_data"}, {65, "pkix-crl"},
    {66, "index"}, {67, "index.cmd"}, {68, "index.response"}, {69, "index.obj"}, {70, "index.vnd"},
    {71, "http"}, {72, "sdp"}, {73, "iotp"}, {74, "whoispp-query"}, {75, "whoispp-response"},
    {76, "parityfec"}, {77, "dvcs"}, {78, "sieve"}, {79, "QSIG"}, {80, "ISUP"},
    {81, "cpim-pidf+xml"}, {82, "xpidf+xml"}, {83, "dtmf"}, {84, "simple-message-summary"},
    {85, "dtmf-relay"}, {86, "dialog-info+xml"}, {87, "kpml-response+xml"}, {88, "watcherinfo+xml"},
    {89, "reginfo+xml"}, {90, "vnd.etsi.aoc+xml"}, {97, "octet-stream"}, {98, "postscript"},
    {99, "oda"}, {100, "news-message-id"}, {101, "news-transmission"}, {102, "x400-bp"},
    {103, "sgml"}, {104, "cals-1840"}, {105, "pgp-encrypted"}, {106, "pgp-signature"},
    {107, "pgp-keys"}, {108, "vemmi"}, {109, "marc"}, {110, "pkcs7-mime"}, {111, "pkcs7-signature"},
    {112, "pkcs10"}, {113, "EDIFACT"}, {114, "EDI-X12"}, {115, "EDI-Consent"}, {116, "xml"},
    {117, "batch-SMTP"}, {118, "pkixcmp"}, {119, "ipp"}, {120, "ocsp-request"},
    {121, "ocsp-response"}, {122, "pkix-cer"},
};

constexpr KCodeText kSubtypes69[] = {
    {100, "delivery-status"}, {101, "external-body"}, {102, "sipfrag"}, {104, "http"},
    {105, "disposition-notification"}, {109, "sip"}, {110, "news"}, {112, "partial"},
    {114, "rfc822"}, {115, "s-http"},
};

constexpr KCodeText kSubtypes73[] = {
    {56, "t38"}, {102, "g3fax"}, {103, "gif"}, {105, "ief"}, {106, "jpeg"}, {116, "tiff"},
};

constexpr KCodeText kSubtypes77[] = {
    {97, "alternative"}, {98, "byteranges"}, {100, "digest"}, {101, "report"}, {102, "form-data"},
    {109, "mixed"}, {110, "encrypted"}, {112, "parallel"}, {114, "related"}, {115, "signed"},
    {118, "voice-message"},
};

constexpr KCodeText kSubtypes79[] = {
    {105, "iges"}, {109, "mesh"}, {118, "vrml"},
};

constexpr KCodeText kSubtypes84[] = {
    {97, "calendar"}, {99, "css"}, {100, "directory"}, {101, "enriched"}, {102, "rfc822-headers"},
    {104, "html"}, {105, "parityfec"}, {109, "xml+msrtc.pidf"}, {112, "plain"}, {114, "richtext"},
    {115, "sgml"}, {116, "t140"}, {117, "uri-list"}, {120, "xml"},
};

constexpr KCodeText kSubtypes85[] = {
    {97, "32kadpcm"}, {98, "basic"}, {103, "G.722.1"}, {108, "L16"}, {109, "MP4A-LATM"},
    {111, "tone"}, {112, "parityfec"}, {116, "telephone-event"},
};

constexpr KCodeText kSubtypes86[] = {
    {97, "parityfec"}, {109, "mpeg"}, {112, "pointer"}, {129, "MP4V-ES"},
};

}  // namespace

const char* KGwUserApplication::SipError2Text(int code) { return Find(kSipError, code, kUnknown); }

const char* KGwUserApplication::SscError2Text(int code) { return Find(kSscError, code, kUnknown); }

const char* KGwUserApplication::SscReason2Text(int code) { return Find(kSscReason, code, kUnknown); }

const char* KGwUserApplication::SscMessage2Text(int code) { return Find(kSscMessage, code, kUnknown); }

const char* KGwUserApplication::SipMessage2Text(int code) { return Find(kSipMessage, code, kUnknown); }

const char* KGwUserApplication::SipMethod2Text(int code) { return Find(kSipMethod, code, kUnknown); }

const char* KGwUserApplication::SipParam2Text(int code) { return Find(kSipParam, code, kUnknown); }

const char* KGwUserApplication::SipState2Text(int code) { return Find(kSipState, code, kUnknown); }

const char* KGwUserApplication::SipEvent2Text(int code) { return Find(kSipEvent, code, kUnknown); }

const char* KGwUserApplication::SipContentType2Text(uint8_t type) {
    return Find(kSipContentType, type, kUnknown);
}

const char* KGwUserApplication::SipContentSubtype2Text(uint8_t type, uint8_t subtype) {
    if (Find(kSipContentType, type, nullptr) == nullptr)
        return kUnknown;
    if (subtype == 42)
        return "*";
    switch (type) {
    case 65: return Find(kSubtypes65, subtype, kUnknown);
    case 69: return Find(kSubtypes69, subtype, kUnknown);
    case 73: return Find(kSubtypes73, subtype, kUnknown);
    case 77: return Find(kSubtypes77, subtype, kUnknown);
    case 79: return Find(kSubtypes79, subtype, kUnknown);
    case 84: return Find(kSubtypes84, subtype, kUnknown);
    case 85: return Find(kSubtypes85, subtype, kUnknown);
    case 86: return Find(kSubtypes86, subtype, kUnknown);
    default: return kUnknown;
    }
}

const char* KGwUserApplication::SscDiversionReason2Text(uint16_t reason) {
    return Find(kSscDiversionReason, reason, kUnknown);
}

const char* KGwUserApplication::SscDiversionPrivacy2Text(uint16_t privacy) {
    return Find(kSscDiversionPrivacy, privacy, kUnknown);
}

const char* KGwUserApplication::SipStatusCode2Text(uint16_t status) {
    return Find(kSipStatusCode, status, "Unknown");
}

}  // namespace voip
