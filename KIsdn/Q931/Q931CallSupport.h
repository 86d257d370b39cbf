#pragma once
// The pieces the call-control tables are built from: the current call and
// event, the messages a call sends (Q931CallTx.cpp) and the indications it
// raises with its channel allocation (Q931CallInd.cpp).

#include <cstdint>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931RxMsg.h"

namespace q931cc {

// The call and event being run; set for the length of one run, nested runs
// restore the outer ones.
class CurrentScope {
public:
    CurrentScope(Q931Call& call, IsdnEvent& event);
    ~CurrentScope();
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    Q931Call* outerCall;
    IsdnEvent* outerEvent;
};
Q931Call& Call();
IsdnEvent& Event();
// A message from the peer (type below 128), as the data-link control gives it.
bool IsPeerMessage();
// The peer message; an empty one for other events.
const Q931RxProtMsg& Msg();

// The number holds at least the NAI's direct-dial-in count of digits.
bool DigitsComplete(const char* digits);
// INFORMATION in overlap receiving: its digits join the called number; true
// when sending is complete.
bool CollectDigits();
// Binds a channel to an incoming SETUP's call (Q.931 5.2.3).
bool AllocateChannel();
// Lines 1 to 5 of the call's log, others "Q931 LOG".
void WpLog(uint8_t reason);
// A transit the call is a leg of learns that this leg was cleared.
void TellTransitCleared();

// Messages to the peer.
void actionRxSetupReq();
void actionTxCallProc();
void actionTxSetupAck();
void actionTxAlerting();
void actionTxConnect();
void actionTxConnectAck();
void actionTxInfo();
void actionTxProgressIndReq();
void actionTxUserInformationReq();
void actionTxStatusEnq();
void actionTxDiscFromUser();
void actionTxRelease();
void actionTxReleaseComplete();
void actionTxRestartifNeeded();
void actionWpTxReleaseComplete(uint8_t cause);
void actionWpTxStatus(uint8_t cause);
void actionWpTxDisc(uint8_t cause);
void actionWpTxRelease(uint8_t cause);

// Indications to the user.
void actionRxSetup();
void actionTxSetupInd();
void actionTxCallProcInd();
void actionTxAlertingInd();
void actionTxMoreInfoInd();
void actionTxConnectedInd();
void actionTxProgressInd();
void actionTxDiscInd();
void actionTxReleaseInd();
void actionTxUserInformationInd();
void actionTxSsctFailedInd();
void actionWpTxReleaseInd(uint8_t cause);

}  // namespace q931cc
