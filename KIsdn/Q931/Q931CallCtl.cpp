// Q.931 call control (ITU-T Q.931 clause 5): every call record runs this
// byte-coded machine. The user-side states serve the network side and passive
// monitoring with a few conditions. Conditions and actions take the context
// of the run: the call, its link, the event and the peer message.
#include <cstring>
#include <iterator>
#include <utility>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931CallSupport.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/Q931/Q931MsgTypes.h"
#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931Services.h"
#include "KIsdn/Q931/Q931TxMsg.h"
#include "KIsdn/Q931Indications.h"
#include "KIsdn/Q931Requests.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnFsm.h"
#include "KIsdn/System/IsdnMgr.h"
#include "KIsdn/System/IsdnMonit.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "KIsdn/System/IsdnTimer.h"

using namespace isdnfsm;
using namespace q931cc;

namespace {

// ---- Conditions ------------------------------------------------------------

// A flag of the call's record, set.
template <uint8_t Q931Call::*Flag>
bool ifFlagSet(Context& c) {
    return c.call.*Flag != 0;
}
// Gives the state the peer reports, or -1 when the event is no peer message or the element does
// not decode. -1 equals no state, so the conditions built on it then fail. The mask drops the two
// coding bits: 0x4A yields 10, U10.
int ReportedState(Context& c) {
    uint8_t state = 0xFF;
    if (!c.peerMessage || Q931RxMsg_get(c.msg, kQ931CallState, state) != kIeDecoded)
        return -1;
    return state & 0x3F;
}
bool ifStateIeIsNull(Context& c) {
    return ReportedState(c) == csU0Null;
}
bool ifStateIeIsEqualToThis(Context& c) {
    return ReportedState(c) == c.call.state;
}
// Early means U1 to U9 or U25, that is, before the call is active. U0, U10, the clearing states
// and -1 are not early.
bool IsEarlyState(int state) {
    return (state >= csU1CallInitiated && state <= csU9IncomingCallProc) ||
           state == csU25OverlapReceive;
}
// Two early states may differ without harm, as messages can still be on their way: U3 here and U4
// at the peer is accepted, U10 here and U4 there is not.
bool ifStateIeIsCompatible(Context& c) {
    return IsEarlyState(c.call.state) && IsEarlyState(ReportedState(c));
}
// Three ways to be complete, tried in turn: the call is already marked, this message carries
// Sending Complete, or its digits suffice. A SETUP without a usable called number is incomplete,
// so U0 answers it with SETUP ACK and collects digits in U25.
bool ifCalledAddressIsComplete(Context& c) {
    if (c.call.sendingComplete)
        return true;
    Q931Presence complete = 0;
    if (Q931RxMsg_get(c.msg, kQ931SendingComplete, complete) == kIeDecoded)
        return true;
    Q931CalledPartyNumber number;
    return Q931RxMsg_get(c.msg, kQ931CalledNumber, number) == kIeDecoded &&
           DigitsComplete(c, number.digits);
}
// The condition works on the digits of the message itself, so U25 has to test it for every
// INFORMATION before falling back to the row that only restarts T302.
bool ifSendingCompleted(Context& c) {
    return CollectDigits(c);
}
bool ifIsPriNetwork(Context& c) {
    return IsdnMgr_ifIsPriNetwork(c.call.nai);
}
// An absent element passes; only one that was refused fails. Rows that need the element to be
// there must also test ifHasChannelId.
bool ifChannelIdOK(Context& c) {
    Q931ChannelId channel;
    return Q931RxMsg_get(c.msg, kQ931ChannelIdentification, channel) != kIeRefused;
}
// A refused element still counts as present. In U1 this splits CALL PROCEEDING three ways: a good
// element moves to U3, a refused one is answered with InvalidElementContents, a missing one with
// MandatoryElementMissing.
bool ifHasChannelId(Context& c) {
    Q931ChannelId channel;
    return Q931RxMsg_get(c.msg, kQ931ChannelIdentification, channel) != kIeAbsent;
}
// This condition does work: it tries to allocate the channel. The U0 rows therefore put
// ifChannelIdOK before it, and as two SETUP rows test it, one SETUP can run it more than once.
bool ifChannelAllocationOK(Context& c) {
    return AllocateChannel(c);
}
// U0 tests this after the rows that try an allocation, to choose between the causes
// NoChannelAvailable and ChannelNotAvailable.
bool ifNoChannelsAvailable(Context& c) {
    return c.call.noChannels != 0;
}
// U0 tests this before the other SETUP rows, so a SETUP it rejects is answered before any channel
// is allocated for it.
bool ifComprehensionRequiredFailed(Context& c) {
    return Q931RxMsg_failsComprehension(c.msg.data, c.msg.length);
}
// The event is the expiry of the timer.
template <Q931TimerId T>
bool ifExpiredTimerIs(Context& c) {
    // The message type is checked first because the cast to Q931TimerMsg is valid only for an
    // expiry.
    return c.event.msgType == ISDN_TIMER_EXPIRED &&
           static_cast<const Q931TimerMsg&>(c.event).timerId == T;
}

// ---- Timer actions -----------------------------------------------------------

void StartTimer(Context& c, Q931TimerId id) {
    Q931Call& call = c.call;
    IsdnTimer_startQ931(call.timer, id, call.nai, call.callId);
}
// Rows run this whether or not a timer is going. U7, for example, is reached from U9 with none,
// yet the default RELEASE row stops it, so IsdnTimer_stop has to accept 0.
void actionStopTimer(Context& c) {
    IsdnTimer_stop(c.call.timer);
}
// The call's one timer, started as the timer given (stopping the one that ran).
template <Q931TimerId T>
void actionStartTimer(Context& c) {
    StartTimer(c, T);
}
void actionStartT309(Context& c) {
    // A running timer is left alone, so a second DL_RELEASED in U10 does not begin the T309 wait
    // again.
    if (c.call.timer != 0)
        return;
    IsdnMonit_q931Trace(c.call.nai, c.call.callId, "StartT309");
    StartTimer(c, qtT309);
}
template <uint8_t Q931Call::*Flag>
void actionSetFlag(Context& c) {
    // The flag lasts until Q931Call_reset clears it. A SETUP repeated in U1 because the link came
    // back leaves t303Expired as it was, so an earlier expiry still counts.
    c.call.*Flag = 1;
}
// The reset wipes the id, reference, channel and flags, so a row must send its messages and
// indications before this action. It also sets the state: rows of U0 and Passive end in kStay to
// keep what the reset chose, since naming U0 would take a passive call out of monitoring.
void actionDeleteCall(Context& c) {
    Q931Call_reset(c.call);
}
// Raised when the link returns under an active call, and lowered when the peer's STATUS shows an
// equal or compatible state. While it is up, the peer has not yet confirmed that it still holds
// the call.
void actionWpSetRestartOnRelease(Context& c, uint8_t on) {
    c.call.restartOnRelease = on;
}

// ---- Supplementary services (Q931Services.h) ---------------------------------

void actionRxFacility(Context& c) {
    Q931Facility facility;
    // An element that is present but does not decode takes the same path as a missing one: a
    // warning and a log entry, with the call left as it is.
    if (Q931RxMsg_get(c.msg, kQ931Facility, facility) == kIeDecoded) {
        Q931Services_get().ProcessFacility(c.call, facility);
        return;
    }
    IsdnMgr_logCall(klWarning, c.call.nai, c.call.callId,
                    "Missing mandatory called facility i.e. in FACILITY msg");
    WpLog(c, Q931Code(Q931LogReason::MissingMandatoryElement));
}
void actionRxSingleStepTransferReq(Context& c) {
    // The cast relies on the tables: this action may stand only in rows for SSCT_REQ, as
    // actionTxCallTransferReq may only in rows for TRANSFER_REQ.
    Q931Services_get().SingleStepTransfer(c.call,
                                          static_cast<const SingleStepTransferReq&>(c.event));
}
void actionTxCallTransferReq(Context& c) {
    Q931Services_get().CallTransfer(c.call, static_cast<const CallTransferReq&>(c.event));
}
void actionRxNotify(Context& c) {
    // Without a transfer in progress the NOTIFY is dropped silently; the default row leaves the
    // state unchanged.
    if (Q931CallTransfer* transfer = c.call.transfer)
        transfer->Notify(c.call, c.msg);
}
// A timer of the transfer in progress ran out; nothing to do without one.
template <void (Q931CallTransfer::*Expired)(Q931Call&)>
void actionTransferTimerExpired(Context& c) {
    if (Q931CallTransfer* transfer = c.call.transfer)
        (transfer->*Expired)(c.call);
}

// ---- Tables ------------------------------------------------------------------

using Tables = IsdnFsmTablesOf<Context>;

// These values are indexes into kActions, so both lists must keep the same order. Two swapped
// entries would still compile, and rows would then run the wrong action.
enum Action : uint8_t {
    aRxSetupReq,
    aRxSetup,
    aStopTimer,
    aStartT301,
    aStartT302,
    aStartT303,
    aStartT304,
    aStartT305,
    aStartT308,
    aStartT310,
    aStartT313,
    aStartT309,
    aSetT303Expired,
    aSetT308Expired,
    aDeleteCall,
    aTxCallProc,
    aTxSetupAck,
    aTxAlerting,
    aTxConnect,
    aTxConnectAck,
    aTxInfo,
    aTxProgressIndReq,
    aTxUserInformationReq,
    aTxStatusEnq,
    aTxDiscFromUser,
    aTxRelease,
    aTxReleaseComplete,
    aTxRestartifNeeded,
    aTxSetupInd,
    aTxCallProcInd,
    aTxAlertingInd,
    aTxMoreInfoInd,
    aTxConnectedInd,
    aTxProgressInd,
    aTxDiscInd,
    aTxReleaseInd,
    aTxUserInformationInd,
    aTxSsctFailedInd,
    aRxFacility,
    aRxSingleStepTransferReq,
    aTxCallTransferReq,
    aRxNotify,
    aCTTimer1Expired,
    aCTTimer3Expired,
    aPRTimer1Expired,
    aTxDiscAgain,
};
constexpr Tables::Action kActions[] = {
    &actionRxSetupReq,
    &actionRxSetup,
    &actionStopTimer,
    &actionStartTimer<qtT301>,
    &actionStartTimer<qtT302>,
    &actionStartTimer<qtT303>,
    &actionStartTimer<qtT304>,
    &actionStartTimer<qtT305>,
    &actionStartTimer<qtT308>,
    &actionStartTimer<qtT310>,
    &actionStartTimer<qtT313>,
    &actionStartT309,
    &actionSetFlag<&Q931Call::t303Expired>,
    &actionSetFlag<&Q931Call::t308Expired>,
    &actionDeleteCall,
    &actionTxWithChannel<Q931MsgType::CallProceeding>,
    &actionTxWithChannel<Q931MsgType::SetupAck>,
    &actionTxAlerting,
    &actionTxBare<Q931MsgType::Connect>,
    &actionTxBare<Q931MsgType::ConnectAck>,
    &actionTxInfo,
    &actionTxProgressIndReq,
    &actionTxUserInformationReq,
    &actionTxBare<Q931MsgType::StatusEnquiry>,
    &actionTxDiscFromUser,
    &actionTxRelease,
    &actionTxBare<Q931MsgType::ReleaseComplete>,
    &actionTxRestartifNeeded,
    &actionTxSetupInd,
    &actionTxCallProcInd,
    &actionTxAlertingInd,
    &actionTxMoreInfoInd,
    &actionTxConnectedInd,
    &actionTxProgressInd,
    &actionTxDiscInd,
    &actionTxReleaseInd,
    &actionTxUserInformationInd,
    &actionTxSsctFailedInd,
    &actionRxFacility,
    &actionRxSingleStepTransferReq,
    &actionTxCallTransferReq,
    &actionRxNotify,
    &actionTransferTimerExpired<&Q931CallTransfer::T1Expired>,
    &actionTransferTimerExpired<&Q931CallTransfer::T3Expired>,
    &actionTransferTimerExpired<&Q931CallTransfer::PRT1Expired>,
    &actionTxDiscAgain,
};
// Catches an entry missing from one list, but not a wrong order. An action added at the end must
// also replace aTxDiscAgain here.
static_assert(std::size(kActions) == aTxDiscAgain + 1);

// Indexes into kParamActions, in the same order. In a row, each of these is followed by one byte
// that the action receives as its argument.
enum ParamAction : uint8_t {
    pWpTxReleaseComplete,
    pWpTxReleaseInd,
    pWpTxStatus,
    pWpTxDisc,
    pWpTxRelease,
    pWpLog,
    pWpSetRestartOnRelease,
};
constexpr Tables::ParamAction kParamActions[] = {
    &actionWpTxWithCause<Q931MsgType::ReleaseComplete>,
    &actionWpTxReleaseInd,
    &actionWpTxStatus,
    &actionWpTxWithCause<Q931MsgType::Disconnect>,
    &actionWpTxWithCause<Q931MsgType::Release>,
    &WpLog,
    &actionWpSetRestartOnRelease,
};
static_assert(std::size(kParamActions) == pWpSetRestartOnRelease + 1);

// Indexes into kConditions, in the same order. Several conditions in one row must all hold.
enum Condition : uint8_t {
    cT308AlreadyExpired,
    cT303AlreadyExpired,
    cStateIeIsNull,
    cStateIeIsEqualToThis,
    cStateIeIsCompatible,
    cCalledAddressIsComplete,
    cSendingCompleted,
    cIsPriNetwork,
    cChannelIdOK,
    cHasChannelId,
    cChannelAllocationOK,
    cNoChannelsAvailable,
    cComprehensionRequiredFailed,
    cIsSsctTimer,
    cIsT309Timer,
    cIsCTTimer1,
    cIsCTTimer3,
    cIsPRTimer1,
};
// The last five share one template and differ only in timer id, which lets the single call timer
// serve several purposes.
constexpr Tables::Condition kConditions[] = {
    &ifFlagSet<&Q931Call::t308Expired>,
    &ifFlagSet<&Q931Call::t303Expired>,
    &ifStateIeIsNull,
    &ifStateIeIsEqualToThis,
    &ifStateIeIsCompatible,
    &ifCalledAddressIsComplete,
    &ifSendingCompleted,
    &ifIsPriNetwork,
    &ifChannelIdOK,
    &ifHasChannelId,
    &ifChannelAllocationOK,
    &ifNoChannelsAvailable,
    &ifComprehensionRequiredFailed,
    &ifExpiredTimerIs<qtSingleStepTransfer>,
    &ifExpiredTimerIs<qtT309>,
    &ifExpiredTimerIs<qtTransferIdentify>,
    &ifExpiredTimerIs<qtTransferInitiate>,
    &ifExpiredTimerIs<qtPathReplacement>,
};
static_assert(std::size(kConditions) == cIsPRTimer1 + 1);

// Do, If and Wp each take their own enum, so a condition written where an action belongs does not
// compile. Act and Cond alone would see only a number.
constexpr uint8_t Do(Action a) {
    return Act(a);
}
constexpr uint8_t If(Condition c) {
    return Cond(c);
}
constexpr uint8_t Wp(ParamAction a) {
    return ActP(a);
}
// The parameter bytes of the parameter actions.
constexpr uint8_t Arg(Q931CauseValue cause) {
    // The byte carries no mark of its kind; what it means depends on the parameter action before
    // it. ParameterFits checks that pairing at compile time.
    return Q931Code(cause);
}
constexpr uint8_t Arg(Q931LogReason reason) {
    return Q931Code(reason);
}
constexpr uint8_t kOff = 0, kOn = 1;
using Cause = Q931CauseValue;
using Reason = Q931LogReason;

// Peer messages (Q.931 4.4) and the other events of a call.
enum Event : uint8_t {
    // Peer messages keep their Q.931 code, while requests, link events and timers have constants
    // of their own. All are compared with the same msgType byte, so no two may share a value, or a
    // row for one would also match the other.
    ALERTING = Q931Code(Q931MsgType::Alerting),
    CALL_PROCEEDING = Q931Code(Q931MsgType::CallProceeding),
    PROGRESS = Q931Code(Q931MsgType::Progress),
    SETUP = Q931Code(Q931MsgType::Setup),
    CONNECT = Q931Code(Q931MsgType::Connect),
    SETUP_ACK = Q931Code(Q931MsgType::SetupAck),
    CONNECT_ACK = Q931Code(Q931MsgType::ConnectAck),
    USER_INFO = Q931Code(Q931MsgType::UserInformation),
    DISCONNECT = Q931Code(Q931MsgType::Disconnect),
    RELEASE = Q931Code(Q931MsgType::Release),
    RELEASE_COMPLETE = Q931Code(Q931MsgType::ReleaseComplete),
    FACILITY = Q931Code(Q931MsgType::Facility),
    NOTIFY = Q931Code(Q931MsgType::Notify),
    STATUS_ENQUIRY = Q931Code(Q931MsgType::StatusEnquiry),
    INFORMATION = Q931Code(Q931MsgType::Information),
    STATUS = Q931Code(Q931MsgType::Status),
    UNRECOGNISED = kQ931UnrecognisedMsg,
    SETUP_REQ = Q931_SETUP_REQ,
    INFO_REQ = Q931_INFO_REQ,
    CALL_PROC_REQ = Q931_CALL_PROC_REQ,
    ALERTING_REQ = Q931_ALERTING_REQ,
    SETUP_RESP = Q931_SETUP_RESP,
    DISC_REQ = Q931_DISC_REQ,
    RELEASE_REQ = Q931_RELEASE_REQ,
    STATUS_ENQ_REQ = Q931_STATUS_ENQ_REQ,
    SSCT_REQ = Q931_SINGLE_STEP_TRANSFER_REQ,
    USER_INFO_REQ = Q931_USER_INFO_REQ,
    PROGRESS_REQ = Q931_PROGRESS_REQ,
    TRANSFER_REQ = Q931_CALL_TRANSFER_REQ,
    DL_ESTABLISHED = ISDN_DL_ESTABLISHED,
    DL_RELEASED = ISDN_DL_RELEASED,
    TIMER = ISDN_TIMER_EXPIRED,
};

// U6 has no short name because no row leads to it and it has no table.
constexpr uint8_t U0 = csU0Null, U1 = csU1CallInitiated, U2 = csU2OverlapSending,
                  U3 = csU3OutgoingCallProc, U4 = csU4CallDelivered, U7 = csU7CallReceived,
                  U8 = csU8ConnectRequest, U9 = csU9IncomingCallProc, U10 = csU10Active,
                  U11 = csU11DisconnectRequest, U12 = csU12DisconnectInd, U19 = csU19ReleaseRequest,
                  U25 = csU25OverlapReceive;

// User information passes in both directions without changing the state. The text ends without a
// comma, so each use adds its own.
#define USER_INFO_ENTRIES \
    USER_INFO, Do(aTxUserInformationInd), kStay, USER_INFO_REQ, Do(aTxUserInformationReq), kStay

// clang-format off
constexpr uint8_t kU0[] = {
    SETUP_REQ, Do(aRxSetupReq), Do(aStartT303), U1,
    DISC_REQ, Wp(pWpTxReleaseInd), Arg(Cause::CallIdentityUnknown), Do(aDeleteCall), kStay,
    SETUP, If(cComprehensionRequiredFailed), Wp(pWpTxReleaseComplete), Arg(Cause::ElementUnknown), Wp(pWpTxReleaseInd), Arg(Cause::ElementUnknown), Do(aDeleteCall), kStay,
    SETUP, If(cChannelIdOK), If(cChannelAllocationOK), If(cCalledAddressIsComplete), Do(aRxSetup), Do(aTxCallProc), U9,
    SETUP, If(cChannelIdOK), If(cChannelAllocationOK), Do(aRxSetup), Do(aTxSetupAck), Do(aStartT302), U25,
    SETUP, If(cNoChannelsAvailable), Wp(pWpTxReleaseComplete), Arg(Cause::NoChannelAvailable), Wp(pWpTxReleaseInd), Arg(Cause::NoChannelAvailable), Do(aDeleteCall), kStay,
    SETUP, If(cChannelIdOK), Wp(pWpTxReleaseComplete), Arg(Cause::ChannelNotAvailable), Wp(pWpTxReleaseInd), Arg(Cause::ChannelNotAvailable), Do(aDeleteCall), kStay,
    SETUP, Wp(pWpTxReleaseComplete), Arg(Cause::InvalidElementContents), Wp(pWpTxReleaseInd), Arg(Cause::InvalidElementContents), Do(aDeleteCall), kStay,
    DISCONNECT, Do(aDeleteCall), kStay,
    RELEASE, Wp(pWpTxReleaseComplete), Arg(Cause::InvalidCallReference), Do(aDeleteCall), kStay,
    RELEASE_COMPLETE, Do(aDeleteCall), kStay,
    STATUS, If(cStateIeIsNull), kStay,
    STATUS, Wp(pWpTxReleaseComplete), Arg(Cause::IncompatibleState), Do(aDeleteCall), kStay,
    DL_ESTABLISHED, kStay,
    DL_RELEASED, kStay,
    kEndOfList};

// Waiting for the first answer to a SETUP. The first T303 expiry sets the flag, sends the SETUP
// again and restarts the timer; the second finds the flag set and gives up. The conditional TIMER
// row must stay first, since the plain one matches every expiry and would repeat the SETUP without
// end.
constexpr uint8_t kU1[] = {
    ALERTING, Do(aStopTimer), Do(aTxAlertingInd), Do(aStartT301), U4,
    CALL_PROCEEDING, If(cHasChannelId), If(cChannelIdOK), Do(aTxCallProcInd), Do(aStartT310), U3,
    CALL_PROCEEDING, If(cHasChannelId), Wp(pWpTxStatus), Arg(Cause::InvalidElementContents), kStay,
    CALL_PROCEEDING, Wp(pWpTxStatus), Arg(Cause::MandatoryElementMissing), kStay,
    CONNECT, Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), kStay,
    SETUP_ACK, Do(aTxMoreInfoInd), Do(aStartT304), U2,
    DISCONNECT, Do(aStopTimer), Do(aTxDiscInd), Do(aTxRelease), Do(aStartT308), U19,
    USER_INFO_ENTRIES,
    RELEASE_COMPLETE, Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    TIMER, If(cT303AlreadyExpired), Wp(pWpTxReleaseComplete), Arg(Cause::TimerRecovery), Wp(pWpTxReleaseInd), Arg(Cause::TimerRecovery), Do(aDeleteCall), U0,
    TIMER, Do(aSetT303Expired), Do(aRxSetupReq), Do(aStartT303), kStay,
    // A reset of the data link (both ends establishing it at once, as they
    // come up) drops the frames it still held: the SETUP goes again.
    DL_ESTABLISHED, Do(aRxSetupReq), Do(aStartT303), kStay,
    kEndOfList};

// Each INFO_REQ restarts T304, so the limit runs from the last digits sent. On expiry the peer
// gets TimerRecovery and the user LocalTimerExpired; the user is told at once, while the record
// stays in U11 for the peer's answer. A link reset clears the call here, whereas U1 sends its
// SETUP again.
constexpr uint8_t kU2[] = {
    INFO_REQ, Do(aTxInfo), Do(aStartT304), kStay,
    RELEASE_REQ, Do(aStopTimer), Wp(pWpTxRelease), Arg(Cause::NormalClearing), Do(aStartT308), U19,
    ALERTING, Do(aTxAlertingInd), Do(aStopTimer), Do(aStartT301), U4,
    CALL_PROCEEDING, Do(aTxCallProcInd), Do(aStopTimer), Do(aStartT310), U3,
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), Do(aStopTimer), kStay,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), Arg(Cause::TimerRecovery), Do(aStartT305), Wp(pWpTxReleaseInd), Arg(Cause::LocalTimerExpired), U11,
    DL_ESTABLISHED, Wp(pWpTxDisc), Arg(Cause::TemporaryFailure), Wp(pWpTxReleaseInd), Arg(Cause::TemporaryFailure), U11,
    kEndOfList};

// T310 runs on entry and guards the wait for ALERTING or CONNECT. PROGRESS stops it and starts no
// other, so from then on the call waits without a limit of its own.
constexpr uint8_t kU3[] = {
    RELEASE_REQ, Do(aStopTimer), Wp(pWpTxRelease), Arg(Cause::ChannelUnacceptable), Do(aStartT308), U19,
    ALERTING, Do(aTxAlertingInd), Do(aStopTimer), Do(aStartT301), U4,
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), Do(aStopTimer), kStay,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), Arg(Cause::TimerRecovery), Do(aStartT305), Wp(pWpTxReleaseInd), Arg(Cause::LocalTimerExpired), U11,
    kEndOfList};

// T301 was started on the way in and bounds the ringing. Unlike in U3, PROGRESS leaves the timer
// running. Clearing messages have no rows here and are handled by kDefaults.
constexpr uint8_t kU4[] = {
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), kStay,
    USER_INFO_ENTRIES,
    FACILITY, Do(aRxFacility), kStay,
    TIMER, Wp(pWpTxDisc), Arg(Cause::TimerRecovery), Do(aStartT305), Wp(pWpTxReleaseInd), Arg(Cause::LocalTimerExpired), U11,
    kEndOfList};

// The network side is connected as soon as it sends CONNECT; the user side starts T313 and waits
// in U8 for CONNECT ACK. The conditional SETUP_RESP row must come first, because the second one
// accepts either side.
constexpr uint8_t kU7[] = {
    SETUP_RESP, If(cIsPriNetwork), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStartT313), Do(aTxConnect), U8,
    USER_INFO_ENTRIES,
    kEndOfList};

// The user hears of the connection only when CONNECT ACK arrives. If T313 runs out first, the call
// is disconnected and the user gets a release indication instead.
constexpr uint8_t kU8[] = {
    CONNECT_ACK, Do(aStopTimer), Do(aTxConnectedInd), U10,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), Arg(Cause::TimerRecovery), Wp(pWpTxReleaseInd), Arg(Cause::LocalTimerExpired), Do(aStartT305), U11,
    kEndOfList};

// The user may alert first or answer directly, so the SETUP_RESP rows of U7 appear here too.
constexpr uint8_t kU9[] = {
    ALERTING_REQ, Do(aTxAlerting), U7,
    SETUP_RESP, If(cIsPriNetwork), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStartT313), Do(aTxConnect), U8,
    PROGRESS, Do(aTxProgressInd), kStay,
    USER_INFO_ENTRIES,
    kEndOfList};

// An active call outlives a link failure: DL_RELEASED starts T309, and only its expiry deletes the
// call, where kDefaults would delete it at once. When the link returns, the timer stops, the
// restart flag goes up and a STATUS ENQUIRY asks whether the peer still has the call; a STATUS
// reporting U10 lowers the flag. The TIMER rows tell expiries apart by id. CONNECT ACK is accepted
// quietly because the network side enters U10 before it arrives.
constexpr uint8_t kU10[] = {
    SSCT_REQ, Do(aRxSingleStepTransferReq), kStay,
    TRANSFER_REQ, Do(aTxCallTransferReq), kStay,
    FACILITY, Do(aRxFacility), kStay,
    TIMER, If(cIsSsctTimer), Do(aTxSsctFailedInd), kStay,
    TIMER, If(cIsCTTimer1), Do(aCTTimer1Expired), kStay,
    TIMER, If(cIsCTTimer3), Do(aCTTimer3Expired), kStay,
    TIMER, If(cIsPRTimer1), Do(aPRTimer1Expired), kStay,
    TIMER, If(cIsT309Timer), Wp(pWpLog), Arg(Reason::DestinationOutOfOrder), Wp(pWpTxReleaseInd), Arg(Cause::DestinationOutOfOrder), Do(aDeleteCall), U0,
    USER_INFO_ENTRIES,
    CONNECT_ACK, kStay,
    DL_ESTABLISHED, Do(aStopTimer), Wp(pWpSetRestartOnRelease), kOn, Do(aTxStatusEnq), kStay,
    DL_RELEASED, Do(aStartT309), kStay,
    kEndOfList};

// The clearing sent while the data link was down went nowhere: it goes
// again, with its timer, once the link is back.
constexpr uint8_t kU11[] = {
    DISC_REQ, kStay,
    DL_ESTABLISHED, Do(aTxDiscAgain), Do(aStartT305), kStay,
    DISCONNECT, Do(aTxRelease), Do(aStopTimer), Do(aStartT308), U19,
    TIMER, Do(aTxRelease), Do(aStartT308), U19,
    ALERTING, Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    CALL_PROCEEDING, Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    CONNECT, Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    CONNECT_ACK, Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    PROGRESS, Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    USER_INFO_ENTRIES,
    kEndOfList};

// The peer has disconnected and the user has been told. What follows, such as RELEASE_REQ sending
// RELEASE and starting T308, comes from kDefaults.
constexpr uint8_t kU12[] = {
    USER_INFO_ENTRIES,
    kEndOfList};

// RELEASE is sent at most twice on timeouts: the first T308 expiry repeats it, the second tells
// the user and deletes the call. A RELEASE from the peer means both sides released at once, so the
// call ends without the RELEASE COMPLETE that kDefaults would send. Requests the user made before
// learning of the release are ignored instead of logged as out of sync.
constexpr uint8_t kU19[] = {
    DISC_REQ, kStay,
    DL_ESTABLISHED, Do(aTxRelease), Do(aStartT308), kStay,
    RELEASE_REQ, kStay,  // the user's answer to a disconnect the stack already releases
    TIMER, If(cT308AlreadyExpired), Wp(pWpTxReleaseInd), Arg(Cause::LocalTimerExpired), Do(aDeleteCall), U0,
    TIMER, Do(aSetT308Expired), Do(aTxRelease), Do(aStartT308), kStay,
    ALERTING_REQ, kStay,
    INFO_REQ, kStay,
    USER_INFO_ENTRIES,
    RELEASE, Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    kEndOfList};

// Collecting the called number. An INFORMATION that leaves it incomplete restarts T302; one that
// completes it stops the timer, indicates the SETUP and sends CALL PROCEEDING. T302 expiry goes on
// with the digits received so far. The user's own answers take the same steps first, so the peer
// sees CALL PROCEEDING and ALERTING before CONNECT.
constexpr uint8_t kU25[] = {
    INFORMATION, If(cSendingCompleted), Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), U9,
    INFORMATION, Do(aStartT302), kStay,
    USER_INFO_ENTRIES,
    ALERTING_REQ, Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), U7,
    SETUP_RESP, If(cIsPriNetwork), Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), Do(aTxConnect), Do(aStartT313), U8,
    TIMER, Do(aTxSetupInd), Do(aTxCallProc), U9,
    DL_ESTABLISHED, Wp(pWpTxDisc), Arg(Cause::TemporaryFailure), Wp(pWpTxReleaseInd), Arg(Cause::TemporaryFailure), U11,
    kEndOfList};

// Monitoring: both directions of the line are seen, nothing is sent.
constexpr uint8_t kPassive[] = {
    SETUP, If(cCalledAddressIsComplete), Do(aRxSetup), kStay,
    SETUP, Do(aRxSetup), kStay,
    RELEASE, Do(aTxSetupInd), Do(aTxReleaseInd), Do(aDeleteCall), kStay,
    RELEASE_COMPLETE, Do(aTxReleaseInd), Do(aDeleteCall), kStay,
    ALERTING, Do(aTxSetupInd), Do(aTxAlertingInd), kStay,
    CALL_PROCEEDING, Do(aTxSetupInd), Do(aTxCallProcInd), kStay,
    CONNECT, Do(aTxSetupInd), Do(aTxConnectedInd), kStay,
    DISCONNECT, Do(aTxSetupInd), Do(aTxDiscInd), kStay,
    PROGRESS, Do(aTxProgressInd), kStay,
    SETUP_ACK, Do(aTxMoreInfoInd), kStay,
    USER_INFO, Do(aTxUserInformationInd), kStay,
    TIMER, kStay,
    CONNECT_ACK, kStay,
    INFORMATION, If(cSendingCompleted), kStay,
    INFORMATION, kStay,
    DL_ESTABLISHED, kStay,
    DL_RELEASED, Wp(pWpTxReleaseInd), Arg(Cause::TemporaryFailure), Do(aDeleteCall), kStay,
    kAnyEvent, Wp(pWpLog), Arg(Reason::UnhandledMessage), kStay,
    kEndOfList};

// Used for events the state's own table does not settle. The order of the STATUS rows matters: in
// U10, a reported 0 drops the call without a reply, 10 keeps it and lowers the restart flag, and 4
// reaches the last row, which sends RELEASE COMPLETE and deletes it. An unreadable state also ends
// there. aTxRestartifNeeded has to precede aDeleteCall, which clears its flag. The kAnyEvent row
// must stay last, as it matches everything.
constexpr uint8_t kDefaults[] = {
    DISC_REQ, Do(aTxDiscFromUser), Do(aStartT305), U11,
    RELEASE_REQ, Do(aTxRelease), Do(aStartT308), U19,
    DISCONNECT, Do(aStopTimer), Do(aTxDiscInd), U12,
    RELEASE, Do(aTxRestartifNeeded), Do(aTxReleaseComplete), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    RELEASE_COMPLETE, Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    USER_INFO_ENTRIES,
    STATUS, If(cStateIeIsNull), Wp(pWpLog), Arg(Reason::StatusReceived), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    STATUS, If(cStateIeIsEqualToThis), Wp(pWpSetRestartOnRelease), kOff, kStay,
    STATUS, If(cStateIeIsCompatible), Wp(pWpSetRestartOnRelease), kOff, kStay,
    STATUS, Wp(pWpLog), Arg(Reason::StatusReceived), Wp(pWpTxReleaseComplete), Arg(Cause::IncompatibleState), Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    STATUS_ENQUIRY, Wp(pWpTxStatus), Arg(Cause::StatusEnquiryResponse), kStay,
    NOTIFY, Do(aRxNotify), kStay,
    SETUP_REQ, Wp(pWpLog), Arg(Reason::ClientOutOfSync), kStay,
    INFO_REQ, Wp(pWpLog), Arg(Reason::ClientOutOfSync), kStay,
    CALL_PROC_REQ, Wp(pWpLog), Arg(Reason::ClientOutOfSync), kStay,
    ALERTING_REQ, Wp(pWpLog), Arg(Reason::ClientOutOfSync), kStay,
    SETUP_RESP, Wp(pWpLog), Arg(Reason::ClientOutOfSync), kStay,
    STATUS_ENQ_REQ, Do(aTxStatusEnq), kStay,
    PROGRESS_REQ, Do(aTxProgressIndReq), kStay,
    TIMER, Wp(pWpLog), Arg(Reason::TimerOutOfContext), kStay,
    DL_ESTABLISHED, kStay,
    DL_RELEASED, Wp(pWpLog), Arg(Reason::DestinationOutOfOrder), Wp(pWpTxReleaseInd), Arg(Cause::DestinationOutOfOrder), Do(aDeleteCall), U0,
    UNRECOGNISED, Wp(pWpLog), Arg(Reason::UnhandledMessage), Wp(pWpTxStatus), Arg(Cause::MessageTypeUnknown), kStay,
    kAnyEvent, Wp(pWpLog), Arg(Reason::UnhandledMessage), Wp(pWpTxStatus), Arg(Cause::MessageIncompatible), kStay,
    kEndOfList};
// clang-format on
#undef USER_INFO_ENTRIES

// Indexed by the state value, so the 27 entries must keep their places. Values without a table,
// such as 5, 6 and 13 to 18, hold a null pointer.
constexpr const uint8_t* kStates[csPassive + 1] = {
    kU0,     kU1,  kU2,     kU3,     kU4,     nullptr, nullptr, kU7,     kU8,
    kU9,     kU10, kU11,    kU12,    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, kU19, nullptr, nullptr, nullptr, nullptr, nullptr, kU25,    kPassive};

// Built as a constant so that the assertion below can walk through every row during compilation.
constexpr Tables kTables =
    IsdnFsm_tables<Context>(kStates, kDefaults, kActions, kParamActions, kConditions);

// Each parameter is one of its action's family: a cause, a log reason, a flag.
constexpr bool ParameterFits(size_t action, uint8_t parameter) {
    // There is no default case: a new parameter action falls through to false and fails the
    // assertion until its family is added here.
    switch (static_cast<ParamAction>(action)) {
        case pWpLog:
            return Q931LogReason_known(parameter);
        case pWpSetRestartOnRelease:
            return parameter == kOff || parameter == kOn;
        case pWpTxReleaseComplete:
        case pWpTxReleaseInd:
        case pWpTxStatus:
        case pWpTxDisc:
        case pWpTxRelease:
            return Q931CauseValue_known(parameter);
    }
    return false;
}
// A malformed row or a parameter of the wrong family stops the build instead of misleading the
// engine during a call.
static_assert(IsdnFsm_wellFormed(kTables, &ParameterFits));
}  // namespace

void Q931CallCtl_run(Q931Call& call, IsdnEvent& event) {
    Context context = ContextOf(call, event);
    // Copied before the run because aDeleteCall may clear the record while it executes, and the
    // trace below still has to name the call.
    const uint8_t before = call.state;
    const uint32_t callRef = static_cast<uint32_t>(call.callRef);
    const int nai = call.nai;
    const int callId = call.callId;
    // The state is passed to the engine as the call's own field, which aDeleteCall can also write
    // during the run.
    IsdnFsm_execute(call.state, event.msgType, kTables, context);
    // Rows that stay in their state leave no trace. For a deleted call callId is 0 and the saved
    // reference is shown: a call with reference 5 released from U10 is traced as 5 with U0 Null. A
    // live call shows its current reference, which covers one assigned during this run.
    if (call.state != before)
        IsdnMonit_q931Trace(nai, callId, "Q931 STT [crv= %x] %s",
                            call.callId ? static_cast<uint32_t>(call.callRef) : callRef,
                            Q931CallStateName(call.state));
}
