// The messages a call sends to the peer (ITU-T Q.931 clause 3), and the
// context of a run of the call-control machine.
#include <cstring>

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
const Q931RxProtMsg kNoMessage(-1, nullptr, 0, 0);

constexpr uint8_t kProfileRose = 31;  // facility: remote operations

Q931TxMsg NewMessage(const Q931Call& call, Q931MsgType type) {
    return Q931TxMsg(call.nai, Q931Mgr_peerCallRef(static_cast<uint32_t>(call.callRef)), type,
                     call.callId);
}
// The request's first cause; normal clearing when it gave none.
uint8_t RequestCause(const IsdnEvent& event) {
    const auto& request = static_cast<const Q931CauseCarryingReq&>(event);
    return request.cause ? request.cause->value : Q931Code(Q931CauseValue::NormalClearing);
}
template <typename Record>
const Record* RequestOf(const IsdnEvent& event, uint8_t type) {
    return event.msgType == type ? static_cast<const Record*>(&event) : nullptr;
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
void PutCallChannel(Q931Call& call, Q931TxMsg& message) {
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
void SaveSetup(Q931Call& call, const Q931SetupReq& request) {
    Q931SavedSetup& saved = call.savedSetup;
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

void SendBare(const Q931Call& call, Q931MsgType type) {
    Q931TxMsg message = NewMessage(call, type);
    Q931Mgr_send(message);
}
void SendWithCause(Q931Call& call, Q931MsgType type, uint8_t cause) {
    if (type == Q931MsgType::Disconnect)
        call.clearingCause = cause;
    Q931TxMsg message = NewMessage(call, type);
    message.PutCause(cause);
    Q931Mgr_send(message);
}
void SendWithChannel(Q931Call& call, Q931MsgType type) {
    Q931TxMsg message = NewMessage(call, type);
    PutCallChannel(call, message);
    Q931Mgr_send(message);
}

Context ContextOf(Q931Call& call, IsdnEvent& event) {
    const bool peer = event.msgType < 128 && event.srcModule == imQ931;
    return Context{call, IsdnMgr_findLink(call.nai), event, peer,
                   peer ? static_cast<const Q931RxProtMsg&>(event) : kNoMessage};
}

void WpLog(Context& c, uint8_t reason) {
    const Q931Call& call = c.call;
    // A received message is logged by its type octet, also when it names
    // no message.
    const bool received = c.peerMessage;
    const int type = received ? Q931RxMsg_type(c.msg.data) : c.event.msgType;
    const char* state = Q931CallStateName(call.state);
    switch (static_cast<Q931LogReason>(reason)) {
        case Q931LogReason::UnhandledMessage:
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
        case Q931LogReason::StatusReceived: {
            uint8_t reported = 0;
            Q931RxMsg_get(c.msg, kQ931CallState, reported);
            Q931Cause cause;
            Q931RxMsg_getCauses(c.msg.data, c.msg.length, cause);
            IsdnMgr_logLink(klNotice, call.nai,
                            "STATUS received, callId= %d, lstate= %s, crv= %x, rstate= %d, "
                            "cause= %d",
                            call.callId, state, static_cast<uint32_t>(call.callRef),
                            reported & 0x3F, cause.value);
            return;
        }
        case Q931LogReason::ClientOutOfSync:
            IsdnMgr_logLink(klNotice, call.nai,
                            "CLIENT OUT OF SYNC, callId= %d, state= %s, "
                            "msgId= 0x%X",
                            call.callId, state, type);
            return;
        case Q931LogReason::TimerOutOfContext: {
            const int timer =
                type == ISDN_TIMER_EXPIRED ? static_cast<const Q931TimerMsg&>(c.event).timerId : -1;
            IsdnMgr_logLink(klNotice, call.nai,
                            "TIMER OUT OF CONTEXT, callId= %d, state= %s, timerid= %d (%s)",
                            call.callId, state, timer, Q931TimerName(timer));
            return;
        }
        case Q931LogReason::DestinationOutOfOrder:
            IsdnMgr_logLink(klNotice, call.nai,
                            "DESTINATION OUT OF ORDER, callId= %d. Dropping call.", call.callId);
            return;
        case Q931LogReason::MissingMandatoryElement:
            break;
    }
    // The reasons without a line of their own, and bytes that name none.
    IsdnMgr_logLink(klNotice, call.nai, "Q931 LOG, callId= %d, state= %s, msgId= %d, reason= %d",
                    call.callId, state, type, reason);
}

void TellTransitCleared(Context& c) {
    if (Q931CallTransit* transit = c.call.transit)
        transit->CallCleared(c.call);
}

// SETUP (Q.931 5.1.1); the repetition after T303 (5.1.1, 5.1.2) sends the
// saved request again with the same reference and channel.
void actionRxSetupReq(Context& c) {
    Q931Call& call = c.call;
    // Sent again on T303, or when a reset of the data link dropped it.
    const bool repeat =
        c.event.msgType == ISDN_TIMER_EXPIRED || c.event.msgType == ISDN_DL_ESTABLISHED;
    if (!repeat) {
        Q931Mgr_setCallRef(call, Q931Mgr_newCallRef(call.nai));
        if (const auto* request = RequestOf<Q931SetupReq>(c.event, Q931_SETUP_REQ))
            SaveSetup(call, *request);
    }
    const Q931SavedSetup& saved = call.savedSetup;
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::Setup);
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

void actionTxAlerting(Context& c) {
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::Alerting);
    if (const auto* request = RequestOf<Q931AlertingReq>(c.event, Q931_ALERTING_REQ))
        PutRequestProgress(message, request->progInd);
    Q931Mgr_send(message);
}
void actionTxInfo(Context& c) {
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::Information);
    if (const auto* request = RequestOf<Q931InfoReq>(c.event, Q931_INFO_REQ);
        request && request->calledNumber)
        message.PutCalledNumber(*request->calledNumber);
    Q931Mgr_send(message);
}
void actionTxProgressIndReq(Context& c) {
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::Progress);
    if (const auto* request = RequestOf<Q931ProgressIndicationReq>(c.event, Q931_PROGRESS_REQ))
        PutRequestProgress(message, request->progInd);
    Q931Mgr_send(message);
}
void actionTxUserInformationReq(Context& c) {
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::UserInformation);
    if (const auto* request = RequestOf<Q931UserInformationReq>(c.event, Q931_USER_INFO_REQ);
        request && request->userUser)
        message.PutUserUser(*request->userUser);
    Q931Mgr_send(message);
}
void actionTxDiscFromUser(Context& c) {
    SendWithCause(c.call, Q931MsgType::Disconnect, RequestCause(c.event));
    if (Q931CallTransfer* transfer = c.call.transfer)
        transfer->CallClearedTx(c.call);
    TellTransitCleared(c);
}
void actionTxRelease(Context& c) {
    SendBare(c.call, Q931MsgType::Release);
    TellTransitCleared(c);
}
void actionTxDiscAgain(Context& c) {
    SendWithCause(c.call, Q931MsgType::Disconnect,
                  c.call.clearingCause ? c.call.clearingCause
                                       : Q931Code(Q931CauseValue::NormalClearing));
}
// STATUS (Q.931 5.8.10) with the call's state.
void actionWpTxStatus(Context& c, uint8_t cause) {
    Q931TxMsg message = NewMessage(c.call, Q931MsgType::Status);
    message.PutCause(cause);
    message.PutCallState(c.call.state);
    Q931Mgr_send(message);
}

// A channel the peer reported unavailable, or a call that ended out of
// step, is restarted (Q.931 5.5) before it is used again.
void actionTxRestartifNeeded(Context& c) {
    Q931Call& call = c.call;
    Q931Cause cause;
    const bool unavailable = Q931RxMsg_getCauses(c.msg.data, c.msg.length, cause) == kIeDecoded &&
                             cause.value == Q931Code(Q931CauseValue::ChannelNotAvailable);
    if (!unavailable && !call.restartOnRelease)
        return;
    const uint8_t channel = call.channelId.channel;
    if (unavailable)
        IsdnMonit_q931Trace(call.nai, call.callId,
                            "BChannel=%d reported as unavailable, restarting channel.", channel);
    else
        IsdnMonit_q931Trace(call.nai, call.callId, "Call was not OK, restarting BChannel %d",
                            channel);
    Q931TxMsg message(call.nai, 0, Q931MsgType::Restart, call.callId);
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
