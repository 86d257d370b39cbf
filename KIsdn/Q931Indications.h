#pragma once
// The indications the stack raises to the user (129 to 139). They live only
// during the ClientEntry callback; every pointer is null when the element was
// absent and the holders belong to the stack.

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/Q931Elements.h"
#include "ROzozi/kstring.h"

class Q931SetupInd : public Q931ClientMsg {
public:
    Q931SetupInd() { msgType = Q931_SETUP_IND; }
    Q931ChannelId* channelId = nullptr;
    Q931ProgInd* progInd = nullptr;
    Q931Display* display = nullptr;
    Q931CallingPartyNumber* callingNumber = nullptr;  // always present
    Q931CallingPartySubaddress* callingSubaddress = nullptr;
    Q931CalledPartyNumber* calledNumber = nullptr;  // always present
    Q931CallingPartySubaddress* calledSubaddress = nullptr;
    uint8_t* reverseCharging = nullptr;
    uint8_t* bearerCapability = nullptr;
    uint8_t* highLayerCompatibility = nullptr;
    uint8_t* redirectingNumber = nullptr;
    Q931UserUser* userUser = nullptr;
    uint8_t originLink = 0;
};

// CALL PROCEEDING, SETUP ACKNOWLEDGE, ALERTING and connection: the channel
// and progress of the call.
class Q931ChannelProgressInd : public Q931ClientMsg {
public:
    explicit Q931ChannelProgressInd(uint8_t type) { msgType = type; }
    Q931ChannelId* channelId = nullptr;
    Q931ProgInd* progInd = nullptr;
};
class Q931CallProcInd : public Q931ChannelProgressInd {
public:
    Q931CallProcInd() : Q931ChannelProgressInd(Q931_CALL_PROC_IND) {}
};
class Q931MoreInfoInd : public Q931ChannelProgressInd {
public:
    Q931MoreInfoInd() : Q931ChannelProgressInd(Q931_MORE_INFO_IND) {}
};
class Q931AlertInd : public Q931ChannelProgressInd {
public:
    Q931AlertInd() : Q931ChannelProgressInd(Q931_ALERTING_IND) {}
};
class Q931ConnectedInd : public Q931ChannelProgressInd {
public:
    Q931ConnectedInd() : Q931ChannelProgressInd(Q931_CONNECTED_IND) {}
};

class Q931ReleaseInd : public Q931ClientMsg {
public:
    Q931ReleaseInd() { msgType = Q931_RELEASE_IND; }
    uint8_t originLink = 0;
    Q931Cause* cause = nullptr;
};

class Q931DiscInd : public Q931ClientMsg {
public:
    Q931DiscInd() { msgType = Q931_DISC_IND; }
    uint8_t originLink = 0;
    Q931Cause* cause = nullptr;
    Q931ProgInd* progInd = nullptr;
};

class Q931ProgressInd : public Q931ClientMsg {
public:
    Q931ProgressInd() { msgType = Q931_PROGRESS_IND; }
    Q931ChannelId* channelId = nullptr;  // always null from this stack
    Q931ProgInd* progInd = nullptr;
};

class SingleStepTransferRes : public Q931ClientMsg {
public:
    SingleStepTransferRes() { msgType = Q931_SSCT_RES; }
    int32_t result = 0;  // 6 the transfer timer expired, else the peer's error code
};

class Q931UserInformationInd : public Q931ClientMsg {
public:
    Q931UserInformationInd() { msgType = Q931_USER_INFO_IND; }
    Q931UserUser* userUser = nullptr;
};

class CallTransferRes : public Q931ClientMsg {
public:
    enum Result : uint8_t {
        Joined = 0,
        Accepted = 1,
        ClearedDuringPathReplacement = 2,
        Failed = 3,
        Completed = 4,
    };
    CallTransferRes() { msgType = Q931_CALL_TRANSFER_RES; }
    uint8_t result = 0;
    int32_t otherCallId = -1;           // with Joined
    int32_t failure = 0;                // with Failed
    rozozi::kstring redirectionNumber;  // with Completed
};
