#pragma once
// What a session-control handler of the gateway sees of its event, and the
// handlers of the incoming-call events.

#include <cstdint>
#include <string>

#include "sipkit/KSscHandle.h"

struct message;

namespace voip {

class KGwCall;
class KGwUserAgent;

struct KSscEvent {
    message& msg;
    KGwUserAgent& userAgent;
    KGwCall* call;
    ssc_handle* handle;
};
using KSscHandler = int (*)(KSscEvent&);

int SscInviteIn(KSscEvent& e);
int SscAckIn(KSscEvent& e);
int SscCloseSessionIn(KSscEvent& e);
int SscCloseSessionCo(KSscEvent& e);
int SscCallClosedIn(KSscEvent& e);
int SscErrorIn(KSscEvent& e);
int SscMediaUpdateRq(KSscEvent& e);
// What the gateway sent (gw/KGwSscOutgoing.cpp).
int SscInviteCo(KSscEvent& e);
int SscPrackCo(KSscEvent& e);
int SscUpdateCo(KSscEvent& e);
int SscPrackIn(KSscEvent& e);
int SscUpdateIn(KSscEvent& e);
int SscSessionRefreshRq(KSscEvent& e);
// INFO and MESSAGE inside a call's dialog (gw/KGwInDialog.cpp).
int SscInfoIn(KSscEvent& e);
// The value of a dtmf-relay body's Signal line, trimmed; false without one.
bool RelaySignal(const std::string& body, std::string& signal);
int SscMessageIn(KSscEvent& e);
int SscInfoCo(KSscEvent& e);
int SscMessageCo(KSscEvent& e);
// The answer to the gateway's REFER, for the transfer it started.
int SscReferCo(KSscEvent& e);
// Sessions without a call (gw/KGwSscSessions.cpp).
int SscOptionsIn(KSscEvent& e);
int SscRegisterIn(KSscEvent& e);
int SscRegisterCo(KSscEvent& e);
int SscSubscribeCo(KSscEvent& e);
int SscOptionsCo(KSscEvent& e);
int SscNotifyIn(KSscEvent& e);
// The far end's REFER (gw/KGwTransfer.cpp).
int SscReferIn(KSscEvent& e);

}  // namespace voip
