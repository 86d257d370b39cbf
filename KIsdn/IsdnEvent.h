#pragma once
// The base records of every message that crosses between the ISDN stack and
// its user, and every message queued inside the stack. Records are deleted
// through their virtual destructor, possibly by the other library, so both
// sides are built from this one definition.

#include <cstdint>

// The modules named in the source and destination fields.
enum IsdnModule : uint8_t {
    imUser = 0,         // call control of the user
    imQ931 = 1,         // Q.931 data-link control
    imLapd = 2,         // LAPD
    imPhysical = 3,     // frames and confirmations from the user
    imLinkManager = 4,  // the link manager
    imTimer = 5,        // the timer service
    imStackThread = 6,  // the stack thread itself
    imNone = 255,
};
const char* IsdnModuleName(int module);

// The message type byte: the user's indications and requests, the
// management events and the stack's internal messages.
enum IsdnMsgType : uint8_t {
    // indications to the user
    Q931_SETUP_IND = 129,
    Q931_CALL_PROC_IND = 130,
    Q931_MORE_INFO_IND = 131,
    Q931_ALERTING_IND = 132,
    Q931_CONNECTED_IND = 133,
    Q931_RELEASE_IND = 134,
    Q931_DISC_IND = 135,
    Q931_PROGRESS_IND = 136,
    Q931_SSCT_RES = 137,
    Q931_USER_INFO_IND = 138,
    Q931_CALL_TRANSFER_RES = 139,
    // requests from the user
    Q931_SETUP_REQ = 145,
    Q931_INFO_REQ = 146,
    Q931_CALL_PROC_REQ = 147,
    Q931_ALERTING_REQ = 148,
    Q931_SETUP_RESP = 149,
    Q931_DISC_REQ = 150,
    Q931_RELEASE_REQ = 151,
    Q931_STATUS_ENQ_REQ = 152,
    Q931_SINGLE_STEP_TRANSFER_REQ = 153,
    Q931_USER_INFO_REQ = 154,
    Q931_PROGRESS_REQ = 155,
    Q931_CALL_TRANSFER_REQ = 156,
    // data link and management events
    ISDN_DL_ESTABLISHED = 160,
    ISDN_DL_RELEASED = 161,
    ISDN_LINK_DEACTIVATED = 162,
    ISDN_QUEUE_WARNING_ON = 163,
    ISDN_QUEUE_WARNING_OFF = 164,
    ISDN_LINK_RECONFIGURED = 165,
    LAPD_DATA_IND = 168,
    LAPD_QUEUE_WARNING_ON = 169,
    LAPD_QUEUE_WARNING_OFF = 170,
    LAPD_DATA_REQ = 176,
    LAPD_ESTABLISH_REQ = 184,
    LAPD_PHY_LINK_DOWN = 186,
    ISDN_DL_LOST = 186,
    LAPD_DISABLE_REQ = 187,
    LAPD_DATA_CONF = 192,
    LAPD_FRAME_IND = 193,
    ISDN_TIMER_EXPIRED = 248,
    ISDN_STOP_THREAD = 255,
};
constexpr uint8_t kFirstIndication = Q931_SETUP_IND;
constexpr uint8_t kLastIndication = Q931_CALL_TRANSFER_RES;
constexpr uint8_t kFirstRequest = Q931_SETUP_REQ;
constexpr uint8_t kLastRequest = Q931_CALL_TRANSFER_REQ;
// The name of an indication or request ("SETUP_IND" ...), null for others.
const char* IsdnUserRecordName(int type);

class IsdnEvent {
public:
    IsdnEvent() = default;
    IsdnEvent(int nai, uint8_t type, uint8_t source, uint8_t destination)
        : nai(nai), msgType(type), srcModule(source), dstModule(destination) {}
    virtual ~IsdnEvent() = default;

    int32_t nai = -1;
    uint8_t msgType = 255;
    uint8_t srcModule = imNone;
    uint8_t dstModule = imNone;
};

class Q931Msg : public IsdnEvent {
public:
    using IsdnEvent::IsdnEvent;
    int32_t callId = -1;
};

// Every indication to the user derives from it.
class Q931ClientMsg : public Q931Msg {
public:
    using Q931Msg::Q931Msg;
};

// Every request from the user derives from it.
class Q931ServerMsg : public Q931Msg {
public:
    using Q931Msg::Q931Msg;
};
