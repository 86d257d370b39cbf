#pragma once
// The requests the user gives the stack (145 to 156). The user builds them on
// the heap and hands them over with kIsdnServerEntry; each owns the holders
// it points to and deletes them with itself.

#include <memory>

#include "KIsdn/IsdnEvent.h"
#include "KIsdn/Q931Elements.h"

class Q931SetupReq : public Q931ServerMsg {
public:
    Q931SetupReq() { msgType = Q931_SETUP_REQ; }
    ~Q931SetupReq() override {
        delete callingNumber;
        delete callingSubaddress;
        delete calledNumber;
        delete calledSubaddress;
        delete[] bearerCapability;
        delete highLayerCompatibility;
        delete facility;
        delete display;
        delete userUser;
    }
    Q931SetupReq(const Q931SetupReq&) = delete;
    Q931SetupReq& operator=(const Q931SetupReq&) = delete;

    Q931CallingPartyNumber* callingNumber = nullptr;
    Q931CallingPartySubaddress* callingSubaddress = nullptr;
    Q931CalledPartyNumber* calledNumber = nullptr;
    Q931CallingPartySubaddress* calledSubaddress = nullptr;
    // new uint8_t[2]: information transfer capability, then a byte the stack
    // overwrites with the NAI
    uint8_t* bearerCapability = nullptr;
    uint8_t* highLayerCompatibility = nullptr;  // new uint8_t: the octet as sent
    Q931Facility* facility = nullptr;
    Q931Display* display = nullptr;
    Q931UserUser* userUser = nullptr;
};

class Q931InfoReq : public Q931ServerMsg {
public:
    Q931InfoReq() { msgType = Q931_INFO_REQ; }
    ~Q931InfoReq() override { delete calledNumber; }
    Q931InfoReq(const Q931InfoReq&) = delete;
    Q931InfoReq& operator=(const Q931InfoReq&) = delete;
    Q931CalledPartyNumber* calledNumber = nullptr;  // the further digits
};

class Q931CallProcReq : public Q931ServerMsg {
public:
    Q931CallProcReq() { msgType = Q931_CALL_PROC_REQ; }
    ~Q931CallProcReq() override { delete channelId; }
    Q931CallProcReq(const Q931CallProcReq&) = delete;
    Q931CallProcReq& operator=(const Q931CallProcReq&) = delete;
    Q931ChannelId* channelId = nullptr;
};

// ALERTING and PROGRESS requests: a progress indicator.
class Q931ProgressCarryingReq : public Q931ServerMsg {
public:
    explicit Q931ProgressCarryingReq(uint8_t type) { msgType = type; }
    ~Q931ProgressCarryingReq() override { DeleteChain(progInd); }
    Q931ProgressCarryingReq(const Q931ProgressCarryingReq&) = delete;
    Q931ProgressCarryingReq& operator=(const Q931ProgressCarryingReq&) = delete;
    Q931ProgInd* progInd = nullptr;
};
class Q931AlertingReq : public Q931ProgressCarryingReq {
public:
    Q931AlertingReq() : Q931ProgressCarryingReq(Q931_ALERTING_REQ) {}
};
class Q931ProgressIndicationReq : public Q931ProgressCarryingReq {
public:
    Q931ProgressIndicationReq() : Q931ProgressCarryingReq(Q931_PROGRESS_REQ) {}
};

class Q931SetupResp : public Q931ServerMsg {
public:
    Q931SetupResp() { msgType = Q931_SETUP_RESP; }
};

// DISCONNECT and RELEASE requests: a cause.
class Q931CauseCarryingReq : public Q931ServerMsg {
public:
    explicit Q931CauseCarryingReq(uint8_t type) { msgType = type; }
    ~Q931CauseCarryingReq() override { DeleteChain(cause); }
    Q931CauseCarryingReq(const Q931CauseCarryingReq&) = delete;
    Q931CauseCarryingReq& operator=(const Q931CauseCarryingReq&) = delete;
    Q931Cause* cause = nullptr;
};
class Q931DiscReq : public Q931CauseCarryingReq {
public:
    Q931DiscReq() : Q931CauseCarryingReq(Q931_DISC_REQ) {}
};
class Q931RelReq : public Q931CauseCarryingReq {
public:
    Q931RelReq() : Q931CauseCarryingReq(Q931_RELEASE_REQ) {}
};

class Q931StatusEnqReq : public Q931ServerMsg {
public:
    Q931StatusEnqReq() { msgType = Q931_STATUS_ENQ_REQ; }
};

class SingleStepTransferReq : public Q931ServerMsg {
public:
    SingleStepTransferReq() { msgType = Q931_SINGLE_STEP_TRANSFER_REQ; }
    ~SingleStepTransferReq() override { delete destination; }
    SingleStepTransferReq(const SingleStepTransferReq&) = delete;
    SingleStepTransferReq& operator=(const SingleStepTransferReq&) = delete;
    Q931CalledPartyNumber* destination = nullptr;  // at most 21 digits are used
    uint8_t awaitConnect = 0;
};

class Q931UserInformationReq : public Q931ServerMsg {
public:
    Q931UserInformationReq() { msgType = Q931_USER_INFO_REQ; }
    ~Q931UserInformationReq() override { delete userUser; }
    Q931UserInformationReq(const Q931UserInformationReq&) = delete;
    Q931UserInformationReq& operator=(const Q931UserInformationReq&) = delete;
    Q931UserUser* userUser = nullptr;
};

class CallTransferReq : public Q931ServerMsg {
public:
    CallTransferReq() { msgType = Q931_CALL_TRANSFER_REQ; }
    uint32_t primaryCallId = 0xFFFFFFFFu;
    uint32_t secondaryCallId = 0xFFFFFFFFu;
    uint8_t rerouteing = 1;  // first identify the transfer at the secondary call's peer
    uint8_t join = 0;        // join the calls locally when the signalled transfer fails
    uint8_t pathReplacement = 1;
};
