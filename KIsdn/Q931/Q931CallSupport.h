#pragma once
// The pieces the call-control tables are built from: the context an event
// runs in, the messages a call sends (Q931CallTx.cpp) and the indications it
// raises with its channel allocation (Q931CallInd.cpp).

#include <cstdint>

#include "KIsdn/Q931/Q931Call.h"
#include "KIsdn/Q931/Q931Codes.h"
#include "KIsdn/Q931/Q931RxMsg.h"

namespace q931cc {

// What one run of a call's machine acts on: the call, its interface's link
// slot (null when the NAI has none), the event, and the peer message when the
// event is one (a type below 128 from the data-link control), otherwise an
// empty message. A run for another call inside an action has its own.
struct Context {
    Q931Call& call;
    IsdnLink* link;
    IsdnEvent& event;
    bool peerMessage;
    const Q931RxProtMsg& msg;
};
Context ContextOf(Q931Call& call, IsdnEvent& event);

// The number holds at least the NAI's direct-dial-in count of digits.
bool DigitsComplete(const Context& c, const char* digits);
// INFORMATION in overlap receiving: its digits join the called number; true
// when sending is complete.
bool CollectDigits(Context& c);
// Binds a channel to an incoming SETUP's call (Q.931 5.2.3).
bool AllocateChannel(Context& c);
// The lines of the log reasons, others "Q931 LOG".
void WpLog(Context& c, uint8_t reason);
// A transit the call is a leg of learns that this leg was cleared.
void TellTransitCleared(Context& c);

// Messages to the peer: of a type alone, with a cause, or with the call's
// channel (the one sent or received, otherwise the user's choice).
void SendBare(const Q931Call& call, Q931MsgType type);
void SendWithCause(Q931Call& call, Q931MsgType type, uint8_t cause);
void SendWithChannel(Q931Call& call, Q931MsgType type);
template <Q931MsgType T>
void actionTxBare(Context& c) {
    SendBare(c.call, T);
}
template <Q931MsgType T>
void actionWpTxWithCause(Context& c, uint8_t cause) {
    SendWithCause(c.call, T, cause);
}
template <Q931MsgType T>
void actionTxWithChannel(Context& c) {
    SendWithChannel(c.call, T);
}
void actionRxSetupReq(Context& c);
void actionTxAlerting(Context& c);
void actionTxInfo(Context& c);
void actionTxProgressIndReq(Context& c);
void actionTxUserInformationReq(Context& c);
void actionTxDiscFromUser(Context& c);
void actionTxRelease(Context& c);
// At re-establishment of the data link, the clearing that may have been lost
// with it (Q.931 5.8.8): the DISCONNECT with its cause, or the RELEASE.
void actionTxDiscAgain(Context& c);
void actionTxRestartifNeeded(Context& c);
void actionWpTxStatus(Context& c, uint8_t cause);

// Indications to the user.
void actionRxSetup(Context& c);
void actionTxSetupInd(Context& c);
void actionTxCallProcInd(Context& c);
void actionTxAlertingInd(Context& c);
void actionTxMoreInfoInd(Context& c);
void actionTxConnectedInd(Context& c);
void actionTxProgressInd(Context& c);
void actionTxDiscInd(Context& c);
void actionTxReleaseInd(Context& c);
void actionTxUserInformationInd(Context& c);
void actionTxSsctFailedInd(Context& c);
void actionWpTxReleaseInd(Context& c, uint8_t cause);

}  // namespace q931cc
