// The messages a call sends to the peer (ITU-T Q.931 clause 3), and the
// current call and event of the call-control machine.
#include <cstring>
#include <utility>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Q931/Q931CallSupport.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgs.h"

namespace q931cc {
namespace {
Q931Call* gCall = nullptr;
IsdnEvent* gEvent = nullptr;
const Q931RxProtMsg kNoMessage(-1, nullptr, 0, 0);

constexpr uint8_t kCauseChannelUnavailable = 44;
constexpr uint8_t kProfileRose = 31;  // facility: remote operations

Q931TxMsg NewMessage(uint8_t type) {
    const Q931Call& call = Call();
    return Q931TxMsg(call.nai, Q931Mgr_peerCallRef(static_cast<uint32_t>(call.callRef)), type,
                     call.callId);
}
void SendBare(uint8_t type) {
    Q931TxMsg message = NewMessage(type);
    Q931Mgr_send(message);
}
void SendWithCause(uint8_t type, uint8_t cause) {
    Q931TxMsg message = NewMessage(type);
    message.PutCause(cause);
    Q931Mgr_send(message);
}
// The request's first cause; 16 (normal clearing) when it gave none.
uint8_t RequestCause() {
    const auto& request = static_cast<const Q931CauseCarryingReq&>(Event());
    return request.cause ? request.cause->value : 16;
}
template <typename Record>
const Record* RequestOf(uint8_t type) {
    return Event().msgType == type ? static_cast<const Record*>(&Event()) : nullptr;
}

Q931ChannelId OneChannel(uint8_t channel) {
    Q931ChannelId id;
    id.kind = Q931ChannelId::OneChannel;
    id.channel = channel;
    id.exclusive = 1;
    return id;
}
// The channel of CALL PROCEEDING and SETUP ACKNOWLEDGE: the call's once
// one was sent or received, otherwise the user's choice.
void PutCallChannel(Q931TxMsg& message) {
    Q931Call& call = Call();
    const uint8_t channel =
        call.channelSent ? call.channelId.channel : AdapChan_getTimeSlot(call.callId);
    call.channelId = OneChannel(channel);
    call.channelSent = 1;
    message.PutChannelId(call.channelId);
}
void PutRequestProgress(Q931TxMsg& message, const Q931ProgInd* progress) {
    if (progress)
        message.PutProgressIndicator(progress->description);
}

template <typename Holder>
void Keep(std::optional<Holder>& saved, const Holder* given) {
    if (given)
        saved = *given;
}
void SaveSetup(const Q931SetupReq& request) {
    Q931SavedSetup& saved = Call().savedSetup;
    if (request.bearerCapability)
        saved.bearerCapability = request.bearerCapability[0];
    Keep(saved.callingNumber, request.callingNumber);
    Keep(saved.callingSubaddress, request.callingSubaddress);
    Keep(saved.calledNumber, request.calledNumber);
    Keep(saved.calledSubaddress, request.calledSubaddress);
    Keep(saved.highLayerCompatibility, request.highLayerCompatibility);
    Keep(saved.facility, request.facility);
    Keep(saved.display, request.display);
    Keep(saved.userUser, request.userUser);
}
}  // namespace

CurrentScope::CurrentScope(Q931Call& call, IsdnEvent& event)
    : outerCall(std::exchange(gCall, &call)), outerEvent(std::exchange(gEvent, &event)) {}
CurrentScope::~CurrentScope() {
    gCall = outerCall;
    gEvent = outerEvent;
}
Q931Call& Call() {
    return *gCall;
}
IsdnEvent& Event() {
    return *gEvent;
}
bool IsPeerMessage() {
    return gEvent->msgType < 128 && gEvent->srcModule == imQ931;
}
const Q931RxProtMsg& Msg() {
    return IsPeerMessage() ? static_cast<const Q931RxProtMsg&>(*gEvent) : kNoMessage;
}

void WpLog(uint8_t reason) {
    const Q931Call& call = Call();
    // A received message is logged by its type octet, also when it names
    // no message.
    const bool received = IsPeerMessage();
    const int type = received ? Q931RxMsg_type(Msg().data) : Event().msgType;
    const char* state = Q931CallStateName(call.state);
    switch (reason) {
        case 1:
            if (received)
                IsdnMgr_logLink(klNotice, call.nai,
                                "UNHANDLED Q931 MSG, msgId= 0x%X(%s), state= %s, callId= %d, "
                                "crv= %x",
                                type, IsdnMonit_q931MsgName(type), state, call.callId,
                                static_cast<uint32_t>(call.callRef));
            else
                IsdnMgr_logLink(klWarning, call.nai,
                                "UNHANDLED EVT, msgId= 0x%X, state= %s, callId= %d", type, state,
                                call.callId);
            return;
        case 2: {
            uint8_t reported = 0;
            Q931RxMsg_get(Msg(), kQ931CallState, reported);
            Q931Cause cause;
            Q931RxMsg_getCauses(Msg().data, Msg().length, cause);
            IsdnMgr_logLink(klNotice, call.nai,
                            "STATUS received, callId= %d, lstate= %s, crv= %x, rstate= %d, "
                            "cause= %d",
                            call.callId, state, static_cast<uint32_t>(call.callRef),
                            reported & 0x3F, cause.value);
            return;
        }
        case 3:
            IsdnMgr_logLink(klNotice, call.nai,
                            "CLIENT OUT OF SYNC, callId= %d, state= %s, "
                            "msgId= 0x%X",
                            call.callId, state, type);
            return;
        case 4: {
            const int timer =
                type == ISDN_TIMER_EXPIRED ? static_cast<const Q931TimerMsg&>(Event()).timerId : -1;
            IsdnMgr_logLink(klNotice, call.nai,
                            "TIMER OUT OF CONTEXT, callId= %d, state= %s, timerid= %d (%s)",
                            call.callId, state, timer, Q931TimerName(timer));
            return;
        }
        case 5:
            IsdnMgr_logLink(klNotice, call.nai,
                            "DESTINATION OUT OF ORDER, callId= %d. Dropping call.", call.callId);
            return;
        default:
            IsdnMgr_logLink(klNotice, call.nai,
                            "Q931 LOG, callId= %d, state= %s, msgId= %d, reason= %d", call.callId,
                            state, type, reason);
    }
}

void TellTransitCleared() {
    if (Q931CallTransit* transit = Call().transit)
        transit->CallCleared(Call());
}

// SETUP (Q.931 5.1.1); the repetition after T303 (5.1.1, 5.1.2) sends the
// saved request again with the same reference and channel.
void actionRxSetupReq() {
    Q931Call& call = Call();
    const bool repeat = Event().msgType == ISDN_TIMER_EXPIRED;
    if (!repeat) {
        Q931Mgr_setCallRef(call, Q931Mgr_newCallRef(call.nai));
        if (const auto* request = RequestOf<Q931SetupReq>(Q931_SETUP_REQ))
            SaveSetup(*request);
    }
    const Q931SavedSetup& saved = call.savedSetup;
    Q931TxMsg message = NewMessage(mtSetup);
    message.PutSendingComplete();
    if (saved.bearerCapability)
        message.PutBearerCapability(*saved.bearerCapability);
    if (IsdnConfig_get(call.nai).AlwaysSendChannelId || IsdnMgr_ifIsPriNetwork(call.nai)) {
        const uint8_t channel =
            repeat && call.channelSent ? call.channelId.channel : AdapChan_getTimeSlot(call.callId);
        call.channelId = OneChannel(channel);
        call.channelSent = 1;
        message.PutChannelId(call.channelId);
    }
    if (saved.facility)
        message.PutFacility(kProfileRose, *saved.facility);
    if (saved.display)
        message.PutDisplay(*saved.display);
    if (saved.callingNumber)
        message.PutCallingNumber(*saved.callingNumber);
    if (saved.callingSubaddress)
        message.PutCallingSubaddress(*saved.callingSubaddress);
    if (saved.calledNumber) {
        message.PutCalledNumber(*saved.calledNumber);
        memcpy(call.remoteNumber, saved.calledNumber->digits, sizeof call.remoteNumber);
        call.remoteNumber[sizeof call.remoteNumber - 1] = 0;
    }
    if (saved.calledSubaddress)
        message.PutCalledSubaddress(*saved.calledSubaddress);
    if (saved.highLayerCompatibility)
        message.PutHighLayerCompatibility(*saved.highLayerCompatibility);
    if (saved.userUser)
        message.PutUserUser(*saved.userUser);
    call.setupDelivered = 1;
    Q931Mgr_send(message);
}

void actionTxCallProc() {
    Q931TxMsg message = NewMessage(mtCallProceeding);
    PutCallChannel(message);
    Q931Mgr_send(message);
}
void actionTxSetupAck() {
    Q931TxMsg message = NewMessage(mtSetupAck);
    PutCallChannel(message);
    Q931Mgr_send(message);
}
void actionTxAlerting() {
    Q931TxMsg message = NewMessage(mtAlerting);
    if (const auto* request = RequestOf<Q931AlertingReq>(Q931_ALERTING_REQ))
        PutRequestProgress(message, request->progInd);
    Q931Mgr_send(message);
}
void actionTxConnect() {
    SendBare(mtConnect);
}
void actionTxConnectAck() {
    SendBare(mtConnectAck);
}
void actionTxInfo() {
    Q931TxMsg message = NewMessage(mtInformation);
    if (const auto* request = RequestOf<Q931InfoReq>(Q931_INFO_REQ);
        request && request->calledNumber)
        message.PutCalledNumber(*request->calledNumber);
    Q931Mgr_send(message);
}
void actionTxProgressIndReq() {
    Q931TxMsg message = NewMessage(mtProgress);
    if (const auto* request = RequestOf<Q931ProgressIndicationReq>(Q931_PROGRESS_REQ))
        PutRequestProgress(message, request->progInd);
    Q931Mgr_send(message);
}
void actionTxUserInformationReq() {
    Q931TxMsg message = NewMessage(mtUserInformation);
    if (const auto* request = RequestOf<Q931UserInformationReq>(Q931_USER_INFO_REQ);
        request && request->userUser)
        message.PutUserUser(*request->userUser);
    Q931Mgr_send(message);
}
void actionTxStatusEnq() {
    SendBare(mtStatusEnquiry);
}
void actionTxDiscFromUser() {
    SendWithCause(mtDisconnect, RequestCause());
    if (Q931CallTransfer* transfer = Call().transfer)
        transfer->CallClearedTx(Call());
    TellTransitCleared();
}
void actionWpTxDisc(uint8_t cause) {
    SendWithCause(mtDisconnect, cause);
}
void actionTxRelease() {
    SendBare(mtRelease);
    TellTransitCleared();
}
void actionWpTxRelease(uint8_t cause) {
    SendWithCause(mtRelease, cause);
}
void actionTxReleaseComplete() {
    SendBare(mtReleaseComplete);
}
void actionWpTxReleaseComplete(uint8_t cause) {
    SendWithCause(mtReleaseComplete, cause);
}
// STATUS (Q.931 5.8.10) with the call's state.
void actionWpTxStatus(uint8_t cause) {
    Q931TxMsg message = NewMessage(mtStatus);
    message.PutCause(cause);
    message.PutCallState(Call().state);
    Q931Mgr_send(message);
}

// A channel the peer reported unavailable, or a call that ended out of
// step, is restarted (Q.931 5.5) before it is used again.
void actionTxRestartifNeeded() {
    Q931Call& call = Call();
    Q931Cause cause;
    const bool unavailable = Q931RxMsg_getCauses(Msg().data, Msg().length, cause) == kIeDecoded &&
                             cause.value == kCauseChannelUnavailable;
    if (!unavailable && !call.restartOnRelease)
        return;
    const uint8_t channel = call.channelId.channel;
    if (unavailable)
        IsdnMonit_q931Trace(call.nai, call.callId,
                            "BChannel=%d reported as unavailable, restarting channel.", channel);
    else
        IsdnMonit_q931Trace(call.nai, call.callId, "Call was not OK, restarting BChannel %d",
                            channel);
    Q931TxMsg message(call.nai, 0, mtRestart, call.callId);
    message.PutChannelId(OneChannel(channel));
    message.PutRestartIndicator(kRestartIndicatedChannels);
    if (!message.Valid()) {
        IsdnMgr_logCall(klNotice, call.nai, call.callId,
                        "Failed to create RESTART message for BChannel=%d", channel);
        return;
    }
    Q931Mgr_send(message);
}

}  // namespace q931cc
