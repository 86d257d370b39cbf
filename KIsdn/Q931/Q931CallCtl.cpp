// Q.931 call control (ITU-T Q.931 clause 5): every call record runs this
// byte-coded machine. The user-side states serve the network side and passive
// monitoring with a few conditions. Actions read the current call and event.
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

bool ifT308AlreadyExpired() {
    return Call().t308Expired != 0;
}
bool ifT303AlreadyExpired() {
    return Call().t303Expired != 0;
}
int ReportedState() {
    uint8_t state = 0xFF;
    if (!IsPeerMessage() || Q931RxMsg_get(Msg(), kQ931CallState, state) != kIeDecoded)
        return -1;
    return state & 0x3F;
}
bool ifStateIeIsNull() {
    return ReportedState() == csU0Null;
}
bool ifStateIeIsEqualToThis() {
    return ReportedState() == Call().state;
}
bool IsEarlyState(int state) {
    return (state >= 1 && state <= 9) || state == csU25OverlapReceive;
}
bool ifStateIeIsCompatible() {
    return IsEarlyState(Call().state) && IsEarlyState(ReportedState());
}
bool ifCalledAddressIsComplete() {
    if (Call().sendingComplete)
        return true;
    Q931Presence complete = 0;
    if (Q931RxMsg_get(Msg(), kQ931SendingComplete, complete) == kIeDecoded)
        return true;
    Q931CalledPartyNumber number;
    return Q931RxMsg_get(Msg(), kQ931CalledNumber, number) == kIeDecoded &&
           DigitsComplete(number.digits);
}
bool ifSendingCompleted() {
    return CollectDigits();
}
bool ifIsPriNetwork() {
    return IsdnMgr_ifIsPriNetwork(Call().nai);
}
bool ifChannelIdOK() {
    Q931ChannelId channel;
    return Q931RxMsg_get(Msg(), kQ931ChannelIdentification, channel) != kIeRefused;
}
bool ifHasChannelId() {
    Q931ChannelId channel;
    return Q931RxMsg_get(Msg(), kQ931ChannelIdentification, channel) != kIeAbsent;
}
bool ifChannelAllocationOK() {
    return AllocateChannel();
}
bool ifNoChannelsAvailable() {
    return Call().noChannels != 0;
}
bool ifComprehensionRequiredFailed() {
    return Q931RxMsg_failsComprehension(Msg().data, Msg().length);
}
bool ExpiredTimerIs(int id) {
    return Event().msgType == ISDN_TIMER_EXPIRED &&
           static_cast<const Q931TimerMsg&>(Event()).timerId == id;
}
bool ifIsSsctTimer() {
    return ExpiredTimerIs(qtSingleStepTransfer);
}
bool ifIsT309Timer() {
    return ExpiredTimerIs(qtT309);
}
bool ifIsCTTimer1() {
    return ExpiredTimerIs(qtTransferIdentify);
}
bool ifIsCTTimer3() {
    return ExpiredTimerIs(qtTransferInitiate);
}
bool ifIsPRTimer1() {
    return ExpiredTimerIs(qtPathReplacement);
}

// ---- Timer actions -----------------------------------------------------------

void StartTimer(int id) {
    Q931Call& call = Call();
    IsdnTimer_startQ931(call.timer, id, call.nai, call.callId);
}
void actionStopTimer() {
    IsdnTimer_stop(Call().timer);
}
void actionStartT301() {
    StartTimer(qtT301);
}
void actionStartT302() {
    StartTimer(qtT302);
}
void actionStartT303() {
    StartTimer(qtT303);
}
void actionStartT304() {
    StartTimer(qtT304);
}
void actionStartT305() {
    StartTimer(qtT305);
}
void actionStartT308() {
    StartTimer(qtT308);
}
void actionStartT310() {
    StartTimer(qtT310);
}
void actionStartT313() {
    StartTimer(qtT313);
}
void actionStartT309() {
    if (Call().timer != 0)
        return;
    IsdnMonit_q931Trace(Call().nai, Call().callId, "StartT309");
    StartTimer(qtT309);
}
void actionSetT303Expired() {
    Call().t303Expired = 1;
}
void actionSetT308Expired() {
    Call().t308Expired = 1;
}
void actionDeleteCall() {
    Q931Call_reset(Call());
}
void actionWpSetRestartOnRelease(uint8_t on) {
    Call().restartOnRelease = on;
}

// ---- Supplementary services (Q931Services.h) ---------------------------------

void actionRxFacility() {
    Q931Facility facility;
    if (Q931RxMsg_get(Msg(), kQ931Facility, facility) == kIeDecoded) {
        Q931Services_get().ProcessFacility(Call(), facility);
        return;
    }
    IsdnMgr_logCall(klWarning, Call().nai, Call().callId,
                    "Missing mandatory called facility i.e. in FACILITY msg");
    WpLog(0);
}
void actionRxSingleStepTransferReq() {
    Q931Services_get().SingleStepTransfer(Call(),
                                          static_cast<const SingleStepTransferReq&>(Event()));
}
void actionTxCallTransferReq() {
    Q931Services_get().CallTransfer(Call(), static_cast<const CallTransferReq&>(Event()));
}
void actionRxNotify() {
    if (Q931CallTransfer* transfer = Call().transfer)
        transfer->Notify(Call(), Msg());
}
void actionCTTimer1Expired() {
    if (Q931CallTransfer* transfer = Call().transfer)
        transfer->T1Expired(Call());
}
void actionCTTimer3Expired() {
    if (Q931CallTransfer* transfer = Call().transfer)
        transfer->T3Expired(Call());
}
void actionPRTimer1Expired() {
    if (Q931CallTransfer* transfer = Call().transfer)
        transfer->PRT1Expired(Call());
}

// ---- Tables ------------------------------------------------------------------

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
};
constexpr IsdnFsmAction kActions[] = {
    &actionRxSetupReq,
    &actionRxSetup,
    &actionStopTimer,
    &actionStartT301,
    &actionStartT302,
    &actionStartT303,
    &actionStartT304,
    &actionStartT305,
    &actionStartT308,
    &actionStartT310,
    &actionStartT313,
    &actionStartT309,
    &actionSetT303Expired,
    &actionSetT308Expired,
    &actionDeleteCall,
    &actionTxCallProc,
    &actionTxSetupAck,
    &actionTxAlerting,
    &actionTxConnect,
    &actionTxConnectAck,
    &actionTxInfo,
    &actionTxProgressIndReq,
    &actionTxUserInformationReq,
    &actionTxStatusEnq,
    &actionTxDiscFromUser,
    &actionTxRelease,
    &actionTxReleaseComplete,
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
    &actionCTTimer1Expired,
    &actionCTTimer3Expired,
    &actionPRTimer1Expired,
};
static_assert(std::size(kActions) == aPRTimer1Expired + 1);

enum ParamAction : uint8_t {
    pWpTxReleaseComplete,
    pWpTxReleaseInd,
    pWpTxStatus,
    pWpTxDisc,
    pWpTxRelease,
    pWpLog,
    pWpSetRestartOnRelease,
};
constexpr IsdnFsmParamAction kParamActions[] = {
    &actionWpTxReleaseComplete,
    &actionWpTxReleaseInd,
    &actionWpTxStatus,
    &actionWpTxDisc,
    &actionWpTxRelease,
    &WpLog,
    &actionWpSetRestartOnRelease,
};
static_assert(std::size(kParamActions) == pWpSetRestartOnRelease + 1);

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
constexpr IsdnFsmCondition kConditions[] = {
    &ifT308AlreadyExpired,
    &ifT303AlreadyExpired,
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
    &ifIsSsctTimer,
    &ifIsT309Timer,
    &ifIsCTTimer1,
    &ifIsCTTimer3,
    &ifIsPRTimer1,
};
static_assert(std::size(kConditions) == cIsPRTimer1 + 1);

constexpr uint8_t Do(Action a) {
    return Act(a);
}
constexpr uint8_t If(Condition c) {
    return Cond(c);
}
constexpr uint8_t Wp(ParamAction a) {
    return ActP(a);
}

// Peer messages (Q.931 4.4) and the other events of a call.
enum Event : uint8_t {
    ALERTING = mtAlerting,
    CALL_PROCEEDING = mtCallProceeding,
    PROGRESS = mtProgress,
    SETUP = mtSetup,
    CONNECT = mtConnect,
    SETUP_ACK = mtSetupAck,
    CONNECT_ACK = mtConnectAck,
    USER_INFO = mtUserInformation,
    DISCONNECT = mtDisconnect,
    RELEASE = mtRelease,
    RELEASE_COMPLETE = mtReleaseComplete,
    FACILITY = mtFacility,
    NOTIFY = mtNotify,
    STATUS_ENQUIRY = mtStatusEnquiry,
    INFORMATION = mtInformation,
    STATUS = mtStatus,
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

constexpr uint8_t U0 = csU0Null, U1 = csU1CallInitiated, U2 = csU2OverlapSending,
                  U3 = csU3OutgoingCallProc, U4 = csU4CallDelivered, U7 = csU7CallReceived,
                  U8 = csU8ConnectRequest, U9 = csU9IncomingCallProc, U10 = csU10Active,
                  U11 = csU11DisconnectRequest, U12 = csU12DisconnectInd, U19 = csU19ReleaseRequest,
                  U25 = csU25OverlapReceive;

#define USER_INFO_ENTRIES \
    USER_INFO, Do(aTxUserInformationInd), kStay, USER_INFO_REQ, Do(aTxUserInformationReq), kStay

// clang-format off
constexpr uint8_t kU0[] = {
    SETUP_REQ, Do(aRxSetupReq), Do(aStartT303), U1,
    DISC_REQ, Wp(pWpTxReleaseInd), 83, Do(aDeleteCall), kStay,
    SETUP, If(cComprehensionRequiredFailed), Wp(pWpTxReleaseComplete), 99, Wp(pWpTxReleaseInd), 99, Do(aDeleteCall), kStay,
    SETUP, If(cChannelIdOK), If(cChannelAllocationOK), If(cCalledAddressIsComplete), Do(aRxSetup), Do(aTxCallProc), U9,
    SETUP, If(cChannelIdOK), If(cChannelAllocationOK), Do(aRxSetup), Do(aTxSetupAck), Do(aStartT302), U25,
    SETUP, If(cNoChannelsAvailable), Wp(pWpTxReleaseComplete), 34, Wp(pWpTxReleaseInd), 34, Do(aDeleteCall), kStay,
    SETUP, If(cChannelIdOK), Wp(pWpTxReleaseComplete), 44, Wp(pWpTxReleaseInd), 44, Do(aDeleteCall), kStay,
    SETUP, Wp(pWpTxReleaseComplete), 100, Wp(pWpTxReleaseInd), 100, Do(aDeleteCall), kStay,
    DISCONNECT, Do(aDeleteCall), kStay,
    RELEASE, Wp(pWpTxReleaseComplete), 81, Do(aDeleteCall), kStay,
    RELEASE_COMPLETE, Do(aDeleteCall), kStay,
    STATUS, If(cStateIeIsNull), kStay,
    STATUS, Wp(pWpTxReleaseComplete), 101, Do(aDeleteCall), kStay,
    DL_ESTABLISHED, kStay,
    DL_RELEASED, kStay,
    kEndOfList};

constexpr uint8_t kU1[] = {
    ALERTING, Do(aStopTimer), Do(aTxAlertingInd), Do(aStartT301), U4,
    CALL_PROCEEDING, If(cHasChannelId), If(cChannelIdOK), Do(aTxCallProcInd), Do(aStartT310), U3,
    CALL_PROCEEDING, If(cHasChannelId), Wp(pWpTxStatus), 100, kStay,
    CALL_PROCEEDING, Wp(pWpTxStatus), 96, kStay,
    CONNECT, Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), kStay,
    SETUP_ACK, Do(aTxMoreInfoInd), Do(aStartT304), U2,
    DISCONNECT, Do(aStopTimer), Do(aTxDiscInd), Do(aTxRelease), Do(aStartT308), U19,
    USER_INFO_ENTRIES,
    RELEASE_COMPLETE, Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    TIMER, If(cT303AlreadyExpired), Wp(pWpTxReleaseComplete), 102, Wp(pWpTxReleaseInd), 102, Do(aDeleteCall), U0,
    TIMER, Do(aSetT303Expired), Do(aRxSetupReq), Do(aStartT303), kStay,
    kEndOfList};

constexpr uint8_t kU2[] = {
    INFO_REQ, Do(aTxInfo), Do(aStartT304), kStay,
    RELEASE_REQ, Do(aStopTimer), Wp(pWpTxRelease), 16, Do(aStartT308), U19,
    ALERTING, Do(aTxAlertingInd), Do(aStopTimer), Do(aStartT301), U4,
    CALL_PROCEEDING, Do(aTxCallProcInd), Do(aStopTimer), Do(aStartT310), U3,
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), Do(aStopTimer), kStay,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), 102, Do(aStartT305), Wp(pWpTxReleaseInd), kCauseTimerExpired, U11,
    DL_ESTABLISHED, Wp(pWpTxDisc), 41, Wp(pWpTxReleaseInd), 41, U11,
    kEndOfList};

constexpr uint8_t kU3[] = {
    RELEASE_REQ, Do(aStopTimer), Wp(pWpTxRelease), 6, Do(aStartT308), U19,
    ALERTING, Do(aTxAlertingInd), Do(aStopTimer), Do(aStartT301), U4,
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), Do(aStopTimer), kStay,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), 102, Do(aStartT305), Wp(pWpTxReleaseInd), kCauseTimerExpired, U11,
    kEndOfList};

constexpr uint8_t kU4[] = {
    CONNECT, Do(aStopTimer), Do(aTxConnectAck), Do(aTxConnectedInd), U10,
    PROGRESS, Do(aTxProgressInd), kStay,
    USER_INFO_ENTRIES,
    FACILITY, Do(aRxFacility), kStay,
    TIMER, Wp(pWpTxDisc), 102, Do(aStartT305), Wp(pWpTxReleaseInd), kCauseTimerExpired, U11,
    kEndOfList};

constexpr uint8_t kU7[] = {
    SETUP_RESP, If(cIsPriNetwork), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStartT313), Do(aTxConnect), U8,
    USER_INFO_ENTRIES,
    kEndOfList};

constexpr uint8_t kU8[] = {
    CONNECT_ACK, Do(aStopTimer), Do(aTxConnectedInd), U10,
    USER_INFO_ENTRIES,
    TIMER, Wp(pWpTxDisc), 102, Wp(pWpTxReleaseInd), kCauseTimerExpired, Do(aStartT305), U11,
    kEndOfList};

constexpr uint8_t kU9[] = {
    ALERTING_REQ, Do(aTxAlerting), U7,
    SETUP_RESP, If(cIsPriNetwork), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStartT313), Do(aTxConnect), U8,
    PROGRESS, Do(aTxProgressInd), kStay,
    USER_INFO_ENTRIES,
    kEndOfList};

constexpr uint8_t kU10[] = {
    SSCT_REQ, Do(aRxSingleStepTransferReq), kStay,
    TRANSFER_REQ, Do(aTxCallTransferReq), kStay,
    FACILITY, Do(aRxFacility), kStay,
    TIMER, If(cIsSsctTimer), Do(aTxSsctFailedInd), kStay,
    TIMER, If(cIsCTTimer1), Do(aCTTimer1Expired), kStay,
    TIMER, If(cIsCTTimer3), Do(aCTTimer3Expired), kStay,
    TIMER, If(cIsPRTimer1), Do(aPRTimer1Expired), kStay,
    TIMER, If(cIsT309Timer), Wp(pWpLog), 5, Wp(pWpTxReleaseInd), 27, Do(aDeleteCall), U0,
    USER_INFO_ENTRIES,
    CONNECT_ACK, kStay,
    DL_ESTABLISHED, Do(aStopTimer), Wp(pWpSetRestartOnRelease), 1, Do(aTxStatusEnq), kStay,
    DL_RELEASED, Do(aStartT309), kStay,
    kEndOfList};

constexpr uint8_t kU11[] = {
    DISC_REQ, kStay,
    DISCONNECT, Do(aTxRelease), Do(aStopTimer), Do(aStartT308), U19,
    TIMER, Do(aTxRelease), Do(aStartT308), U19,
    ALERTING, Wp(pWpTxStatus), 98, kStay,
    CALL_PROCEEDING, Wp(pWpTxStatus), 98, kStay,
    CONNECT, Wp(pWpTxStatus), 98, kStay,
    CONNECT_ACK, Wp(pWpTxStatus), 98, kStay,
    PROGRESS, Wp(pWpTxStatus), 98, kStay,
    USER_INFO_ENTRIES,
    kEndOfList};

constexpr uint8_t kU12[] = {
    USER_INFO_ENTRIES,
    kEndOfList};

constexpr uint8_t kU19[] = {
    DISC_REQ, kStay,
    RELEASE_REQ, kStay,  // the user's answer to a disconnect the stack already releases
    TIMER, If(cT308AlreadyExpired), Wp(pWpTxReleaseInd), kCauseTimerExpired, Do(aDeleteCall), U0,
    TIMER, Do(aSetT308Expired), Do(aTxRelease), Do(aStartT308), kStay,
    ALERTING_REQ, kStay,
    INFO_REQ, kStay,
    USER_INFO_ENTRIES,
    RELEASE, Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    kEndOfList};

constexpr uint8_t kU25[] = {
    INFORMATION, If(cSendingCompleted), Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), U9,
    INFORMATION, Do(aStartT302), kStay,
    USER_INFO_ENTRIES,
    ALERTING_REQ, Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), U7,
    SETUP_RESP, If(cIsPriNetwork), Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), Do(aTxConnect), Do(aTxConnectedInd), U10,
    SETUP_RESP, Do(aStopTimer), Do(aTxSetupInd), Do(aTxCallProc), Do(aTxAlerting), Do(aTxConnect), Do(aStartT313), U8,
    TIMER, Do(aTxSetupInd), Do(aTxCallProc), U9,
    DL_ESTABLISHED, Wp(pWpTxDisc), 41, Wp(pWpTxReleaseInd), 41, U11,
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
    DL_RELEASED, Wp(pWpTxReleaseInd), 41, Do(aDeleteCall), kStay,
    kAnyEvent, Wp(pWpLog), 1, kStay,
    kEndOfList};

constexpr uint8_t kDefaults[] = {
    DISC_REQ, Do(aTxDiscFromUser), Do(aStartT305), U11,
    RELEASE_REQ, Do(aTxRelease), Do(aStartT308), U19,
    DISCONNECT, Do(aStopTimer), Do(aTxDiscInd), U12,
    RELEASE, Do(aTxRestartifNeeded), Do(aTxReleaseComplete), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    RELEASE_COMPLETE, Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    USER_INFO_ENTRIES,
    STATUS, If(cStateIeIsNull), Wp(pWpLog), 2, Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    STATUS, If(cStateIeIsEqualToThis), Wp(pWpSetRestartOnRelease), 0, kStay,
    STATUS, If(cStateIeIsCompatible), Wp(pWpSetRestartOnRelease), 0, kStay,
    STATUS, Wp(pWpLog), 2, Wp(pWpTxReleaseComplete), 101, Do(aTxRestartifNeeded), Do(aTxReleaseInd), Do(aStopTimer), Do(aDeleteCall), U0,
    STATUS_ENQUIRY, Wp(pWpTxStatus), 30, kStay,
    NOTIFY, Do(aRxNotify), kStay,
    SETUP_REQ, Wp(pWpLog), 3, kStay,
    INFO_REQ, Wp(pWpLog), 3, kStay,
    CALL_PROC_REQ, Wp(pWpLog), 3, kStay,
    ALERTING_REQ, Wp(pWpLog), 3, kStay,
    SETUP_RESP, Wp(pWpLog), 3, kStay,
    STATUS_ENQ_REQ, Do(aTxStatusEnq), kStay,
    PROGRESS_REQ, Do(aTxProgressIndReq), kStay,
    TIMER, Wp(pWpLog), 4, kStay,
    DL_ESTABLISHED, kStay,
    DL_RELEASED, Wp(pWpLog), 5, Wp(pWpTxReleaseInd), 27, Do(aDeleteCall), U0,
    UNRECOGNISED, Wp(pWpLog), 1, Wp(pWpTxStatus), 97, kStay,
    kAnyEvent, Wp(pWpLog), 1, Wp(pWpTxStatus), 98, kStay,
    kEndOfList};
// clang-format on
#undef USER_INFO_ENTRIES

constexpr const uint8_t* kStates[csPassive + 1] = {
    kU0,     kU1,  kU2,     kU3,     kU4,     nullptr, nullptr, kU7,     kU8,
    kU9,     kU10, kU11,    kU12,    nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, kU19, nullptr, nullptr, nullptr, nullptr, nullptr, kU25,    kPassive};

constexpr IsdnFsmTables kTables{kStates,
                                std::size(kStates),
                                kDefaults,
                                kActions,
                                std::size(kActions),
                                kParamActions,
                                std::size(kParamActions),
                                kConditions,
                                std::size(kConditions)};
}  // namespace

void Q931CallCtl_run(Q931Call& call, IsdnEvent& event) {
    CurrentScope scope(call, event);
    const uint8_t before = call.state;
    const uint32_t callRef = static_cast<uint32_t>(call.callRef);
    const int nai = call.nai;
    const int callId = call.callId;
    IsdnFsm_execute(call.state, event.msgType, kTables);
    if (call.state != before)
        IsdnMonit_q931Trace(nai, callId, "Q931 STT [crv= %x] %s",
                            call.callId ? static_cast<uint32_t>(call.callRef) : callRef,
                            Q931CallStateName(call.state));
}
