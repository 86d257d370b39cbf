// Voice calls: dialling, answering and ending them, DTMF, following the
// calls through the modem's call list (3GPP TS 27.007 +CLCC) and the call
// status reports, the end cause (+CEER) and call waiting.
#include <cstring>

#include "ROzozi/KContextMutex.h"
#include "gsm/KGsmModem.h"
#include "vx9results.h"

using rozozi::KContextMutex;

namespace {
constexpr int NoCall = 6;
constexpr uint32_t CallListTimeout = 2000;
constexpr uint32_t CallReleaseCheck = 6000;
constexpr size_t MaxNumber = 20;
}  // namespace

bool KGsmModem::IsDialString(const char* number) {
    if (!number || !*number)
        return false;
    const size_t length = strlen(number);
    if (length > MaxNumber)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = number[i];
        const bool allowed = (c >= '0' && c <= '9') || c == '*' || c == '#' || (c == '+' && i == 0);
        if (!allowed)
            return false;
    }
    return true;
}

void KGsmModem::ReportAnomaly(ModemWorkaround& workaround) {
    if (workaround.logged)
        return;
    workaround.logged = true;
    owner.LogModemAnomaly(workaround.workaroundName.c_str());
}

void KGsmModem::ClearCallRecord() {
    clccStat = NoCall;
    clccMode = 3;
    clccNumber.clear();
    clccFlags = 0;
}

// The call ended: its cause is read with AT+CEER.
void KGsmModem::AskEndCause(int32_t before) {
    noCallErrorResponse.Trigger();
    EnqueueATCommand("AT+CEER", &KGsmModem::CallErrorWorkaroundHandler, 5000);
    callEndCausePending = true;
    statBeforeEnd = before;
}

// --- operations of the channel

int KGsmModem::MakeCall(const char* number, bool restricted) {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady || callState != mcsIdle) {
        Log(klTrace, "Attention! CM_MAKE_CALL while modem not available...");
        return ksInvalidState;
    }
    if (!IsDialString(number)) {
        Log(klWarning, "MakeCall: the number is not a dial string, refused");
        return ksInvalidParams;
    }
    return EnqueueATCommands(Modem()->MakeCall(number, restricted));
}

int KGsmModem::Connect() {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady) {
        Log(klTrace, "Attention! CM_CONNECT while modem not ready");
        return ksInvalidState;
    }
    if (callState != mcsWaiting)
        return ksInvalidState;
    doubleNoCarrierOnATA.Trigger();
    return EnqueueATCommand(
        ATFifoElement("ATA", &KGsmModem::ConnectCallHandler, acpHigh, DefaultCommandTimeout));
}

int KGsmModem::Disconnect() {
    KContextMutex hold(recvLock);
    if (mdmState != mdsReady) {
        Log(klTrace, "Attention! CM_DISCONNECT while modem not ready");
        return ksInvalidState;
    }
    return EnqueueATCommand("ATH", DefaultCommandTimeout);
}

int KGsmModem::SendDtmf(char digit) {
    KContextMutex hold(recvLock);
    return EnqueueATCommands(Modem()->SendDtmf(digit));
}

// --- call list

bool KGsmModem::OnListCurrentCalls(KATEventParser& parser) {
    clccSeen = true;
    const int id = parser.GetNumber(0);
    const int dir = parser.GetNumber(1);
    const int stat = parser.GetParam(2) ? parser.GetNumber(2) : NoCall;
    const int mode = parser.GetParam(3) ? parser.GetNumber(3) : 3;
    const std::string number = std::string(parser.GetSafeParam(5)).substr(0, MaxNumber);
    const bool international = parser.GetNumber(6) == 145;

    if (id > 1) {
        // A second call: a waiting one is released.
        if (stat == 5 && waitingCall) {
            EnqueueATCommand("AT+CHLD=0", DefaultCommandTimeout);
            waitingCall = false;
        }
        return true;
    }
    firstCallListed = true;
    const bool dialled = callDialled;
    callDialled = false;
    const int old = clccStat;
    clccStat = stat;
    if (stat == NoCall) {
        clccMode = 3;
        clccNumber.clear();
        clccFlags = 0;
    } else {
        clccMode = mode;
        clccNumber = number;
        clccFlags = (dir == 1 ? 4 : 0) + (international ? 2 : 0);
    }
    if (stat == 0 || stat == NoCall)
        StopTimer(callReleaseTimer);
    switch (stat) {
    case 0:
        if (old != 0) {
            doubleNoCarrierOnATA.Reset();
            doubleOKOnATD.Reset();
            owner.IndConnect();
            CallState(mcsSingleActive);
        }
        break;
    case 2: CallState(mcsCalling); break;
    case 3:
        if (old != 3) {
            owner.IndCallSuccess();
            CallState(mcsCalling);
        }
        break;
    case 4:
        if (callState == mcsIdle)
            CallState(mcsWaiting);
        if (old == NoCall) {
            owner.IndSeizureStart();
            owner.IndNewCallEvent(msisdn.c_str(), clccNumber.c_str());
            CallState(mcsWaiting);
        }
        break;
    case NoCall:
        if (old == NoCall && callState == mcsIdle && !dialled)
            break;  // no call was up: nothing ended (a second report of one end)
        doubleOKOnATD.Reset();
        CallState(mcsIdle);
        // A dialled call that no list showed fails as a dialling one.
        AskEndCause(old == NoCall && dialled ? 2 : old);
        break;
    default: break;
    }
    callEndedByStatus = false;
    return true;
}

bool KGsmModem::OnCallError(KATEventParser&) {
    noCallErrorResponse.Reset();
    if (!callEndCausePending) {
        Log(klNotice, "EVT: \"+CEER: %d\" unexpected.", static_cast<int>(lastError));
        return true;
    }
    if (mdmState != mdsReady)
        return true;
    if (statBeforeEnd == 2) {
        owner.IndCallFail(static_cast<int>(lastError));
    } else if (statBeforeEnd != NoCall) {
        doubleNoCarrierOnATA.Reset();
        owner.IndDisconnect();
    }
    if (callState == mcsIdle) {
        if (registryStatus == 2) {
            // The call ended because the network was lost.
            State(mdsRegistryError);
            lastError = 32;
            owner.IndChannelFail(32);
        } else {
            owner.IndRelease();
        }
        callDialled = false;
    }
    callEndCausePending = false;
    endCause = 0;
    return true;
}

bool KGsmModem::CallErrorWorkaroundHandler(ModemEvents event) {
    if (noCallErrorResponse.armed) {
        // The final result came without a +CEER line.
        noCallErrorResponse.Reset();
        lastError = endCause;  // the result code's cause, when one ended the call
        Log(klNotice, "forcing \"%s\" workaround...", noCallErrorResponse.workaroundName.c_str());
        KATEventParser none("+CEER: 0");
        OnCallError(none);
        ReportAnomaly(noCallErrorResponse);
    }
    return event == meOk;
}

// --- call status reports

bool KGsmModem::OnCallStatus(KATEventParser& parser) {
    const KCallEventResult report = Modem()->HandleCallEvent(parser, callState);
    waitingCall = report.waitingCall;
    callEndedByStatus = report.endedWhileCalling;
    if (report.state == mcsIdle)
        StartUntrackedTimer(5, &KGsmModem::CallReleasedDelayCallback);
    else if (report.state != mcsInvalidState || waitingCall)
        EnqueueATCommand("AT+CLCC", &KGsmModem::CallListWorkaroundHandler, CallListTimeout);
    return true;
}

bool KGsmModem::OnMotoCallStatus(KATEventParser& parser) {
    const KCallEventResult report = Modem()->HandleCallEvent(parser, callState);
    waitingCall = report.waitingCall;
    callEndedByStatus = report.endedWhileCalling;
    if (report.state != mcsInvalidState && mdmState == mdsInitChannel)
        InitHandler(meOk);  // the start-up completes
    if (report.state == mcsIdle && clccStat != NoCall) {
        Log(klTrace, "OnMotoCallStatus(), call state idle, but still got calls: forcing CLCC "
                     "re-evaluation...");
        EnqueueATCommand("AT+CLCC", &KGsmModem::CallListWorkaroundHandler, 5000);
    } else if (callEndedByStatus) {
        Log(klTrace, "OnMotoCallStatus(), checking call state (if still valid)...");
        EnqueueATCommand("AT+CLCC", &KGsmModem::CallListWorkaroundHandler, 5000);
    }
    if (report.state != mcsInvalidState) {
        callDialled = false;  // the reports follow the call from here
        CallState(report.state);
    }
    return true;
}

// A vanished call is processed as a call list that reports call 1 ended.
void KGsmModem::CallReleasedDelayCallback() {
    KContextMutex hold(recvLock);
    ReceiveLine("+CLCC: 1, 0, 6, 0, 0, \"\", 0");
}

bool KGsmModem::CallListWorkaroundHandler(ModemEvents event) {
    const bool ended = callEndedByStatus;
    const int last = clccStat;
    if (ended && last != NoCall) {
        Log(klTrace, "On +CLCC, zoombie call, clearing state!");
        ClearCallRecord();
        AskEndCause(NoCall);
        callEndedByStatus = false;
    } else {
        callEndedByStatus = false;
        if (last == NoCall) {
            if (callState == mcsCalling) {
                Log(klTrace, "On +CLCC, dialing not valid anymore, removing call flag...");
                CallState(mcsIdle);
            }
            if (ended && !callEndCausePending) {
                Log(klTrace, "On +CLCC, no call has been found, releasing channel..");
                CallState(mcsIdle);
                callDialled = false;
                doubleNoCarrierOnATA.Reset();
                owner.IndDisconnect();
                owner.IndRelease();
            }
        }
    }
    if (event == meError || event == meCmeError)
        EnqueueATCommand(ATFifoElement("AT+CLCC", &KGsmModem::CallListWorkaroundHandler, acpHigh,
                                       CallListTimeout));
    return true;
}

// --- incoming call check

bool KGsmModem::OnRing(KATEventParser&) {
    // The network repeats RING while a call rings: the check runs 6 s after
    // the last one.
    RestartTimer(callReleaseTimer, CallReleaseCheck, &KGsmModem::CheckCallReleaseCallBack);
    return true;
}

void KGsmModem::CheckCallReleaseCallBack() {
    KContextMutex hold(recvLock);
    clccSeen = false;
    KATCommandQueue check = Modem()->CheckIncomingCall();
    if (!check.IsEmpty()) {
        EnqueueATCommands(check);
    } else if (callState == mcsWaiting) {
        // The rings stopped for longer than the network leaves between
        // two: the call list tells whether the call still rings, and a
        // list that cannot be read ends it.
        CheckCallsGone(0, true);
    }
}

bool KGsmModem::CheckCallHandler(ModemEvents event) {
    if (event == meOk && !clccSeen) {
        Log(klTrace, "[patch] incoming call already hanged up, releasing channel...");
        EndFirstCall();
    } else if (event != meOk && callState == mcsWaiting) {
        // The rings stopped and the list cannot be read: the call is gone.
        Log(klNotice, "The call list cannot be read after the rings, releasing the call...");
        EndFirstCall();
    }
    return true;
}

// --- call progress results

void KGsmModem::CheckOutgoingDisconnect() {
    if (callState != mcsCalling) {
        Log(klTrace, "[patch] Not calling, skipping outgoing call workaround...");
    } else if (clccStat == NoCall) {
        Log(klNotice, "[patch] Activating workaround for non-CLCC call disconnection.");
        doubleNoCarrierOnATA.Reset();
        callDialled = false;
        owner.IndDisconnect();
        owner.IndRelease();
    } else {
        Log(klTrace, "[patch] Found CLCC record, skipping outgoing call workaround...");
    }
}

bool KGsmModem::CallUp() const {
    return callState != mcsIdle || clccStat != NoCall || callDialled;
}

void KGsmModem::OnFarEndResult(unsigned cause) {
    lastError = cause;
    if (cmdHandler == &KGsmModem::MakeCallHandler) {
        // The dial command's own result: the call never came up.
        ClearCallRecord();
        if (callState == mcsCalling)
            CallState(mcsIdle);
        owner.IndCallFail(static_cast<int>(cause));
        if (callState == mcsIdle)
            OnChannelRelease();
        AdvanceInternalCmdFifo();
        return;
    }
    if (cmdHandler == &KGsmModem::ConnectCallHandler)
        AdvanceInternalCmdFifo();  // the answer attempt is over
    if (callState == mcsCalling && clccStat == NoCall) {
        CheckOutgoingDisconnect();
        CallState(mcsIdle);
        return;
    }
    // Not every dialect reports the calls by itself: the call list says
    // which call ended (27.007 +CLCC lists only the calls that exist).
    // NO CARRIER ends any call; BUSY and NO ANSWER only one being set up.
    CheckCallsGone(cause, cause == 16 || callState == mcsCalling || callDialled);
}

void KGsmModem::CheckCallsGone(unsigned cause, bool namesCall) {
    if (!CallUp())
        return;
    endCause = cause;
    endNamesCall = endNamesCall || namesCall;
    if (endCheckPending)
        return;
    endCheckPending = true;
    firstCallListed = false;
    if (EnqueueATCommand(ATFifoElement("AT+CLCC", &KGsmModem::CallEndCheckHandler, acpHigh,
                                       CallListTimeout)) != ksSuccess) {
        endCheckPending = false;
        if (endNamesCall)
            EndFirstCall();
        endNamesCall = false;
    }
}

bool KGsmModem::CallEndCheckHandler(ModemEvents event) {
    endCheckPending = false;
    const bool namesCall = endNamesCall;
    endNamesCall = false;
    if (!CallUp() || (event == meOk && firstCallListed))
        return true;  // ended meanwhile, or still up
    if (event == meOk) {
        Log(klTrace, "The call list no longer holds the call, ending it...");
        EndFirstCall();
    } else if (namesCall) {
        Log(klNotice, "The call list cannot be read, ending the call the result code named...");
        EndFirstCall();
    }
    return true;
}

void KGsmModem::EndFirstCall() {
    if (!CallUp())
        return;
    if (clccStat == NoCall) {
        // No list showed the call: its state says what it was.
        switch (callState) {
        case mcsSingleActive: clccStat = 0; break;
        case mcsWaiting: clccStat = 4; break;
        case mcsCalling: clccStat = 3; break;
        default: clccStat = 2; break;  // dialled
        }
    }
    ReceiveLine("+CLCC: 1, 0, 6, 0, 0, \"\", 0");
}

bool KGsmModem::OnNoCarrier(KATEventParser&) {
    if (doubleNoCarrierOnATA.armed && doubleNoCarrierOnATA.RunWorkAround()) {
        // The second NO CARRIER of one answer attempt: the first one
        // already took the place of its result, and only an answer
        // command still in flight is ended.
        lastError = 16;
        Log(klNotice, "[patch] forcing \"%s\" workaround...",
            doubleNoCarrierOnATA.workaroundName.c_str());
        if (cmdHandler == &KGsmModem::ConnectCallHandler)
            AdvanceInternalCmdFifo();
        ReportAnomaly(doubleNoCarrierOnATA);
        return true;
    }
    OnFarEndResult(16);
    return true;
}

bool KGsmModem::OnNoAnswer(KATEventParser&) {
    OnFarEndResult(19);
    return true;
}

bool KGsmModem::OnBusy(KATEventParser&) {
    if (mdmState == mdsInitChannel) {
        lastError = 14;
        ReceiveLine("ABORTED");  // the start-up step counts as answered
        return true;
    }
    if (ccwaBusyResponse.armed) {
        // The call-waiting query answered with BUSY instead of a result.
        ccwaBusyResponse.Reset();
        AdvanceInternalCmdFifo();
        return true;
    }
    OnFarEndResult(17);
    return true;
}

bool KGsmModem::MakeCallHandler(ModemEvents event) {
    if (event == meOk) {
        if (Modem()->HasDoubleOKOnATD())
            doubleOKOnATD.Trigger();
        // Until a list shows it, only a result code tells the call ended.
        callDialled = clccStat == NoCall;
        return true;
    }
    if (event == meError || event == meCmeError) {
        callDialled = false;
        CallState(mcsIdle);
        owner.IndCallFail(static_cast<int>(lastError));
        OnChannelRelease();
    }
    return CheckSIMFailure();
}

bool KGsmModem::ConnectCallHandler(ModemEvents event) {
    return event == meOk || CheckSIMFailure();
}

// --- call waiting

bool KGsmModem::OnCallWaiting(KATEventParser& parser) {
    if (parser.count > 2) {
        if (callWaitingState != 1) {
            if (callWaitingState == 0)
                callWaitingWanted = true;
            callWaitingState = 1;
        }
        waitingCall = true;
        owner.IndMissedCall(parser.GetSafeParam(0));
        return true;
    }
    if (parser.GetNumber(1) == 1) {
        ccwaBusyResponse.Reset();
        callWaitingState = parser.GetNumber(0) == 1 ? 1 : 0;
        owner.IndCallWaitingState(callWaitingState, callWaitingWanted);
    }
    return true;
}

int KGsmModem::QueryCallWaiting(bool withHandler) {
    ccwaBusyResponse.Trigger();
    return EnqueueATCommand("AT+CCWA=1,2",
                            withHandler ? &KGsmModem::CallWaitingHandler
                                        : &KGsmModem::GenericHandler,
                            5000);
}

void KGsmModem::CallWaitingCallBack() {
    KContextMutex hold(recvLock);
    if (callWaitingState == 2 && mdmState == mdsReady)
        QueryCallWaiting(true);
}

int KGsmModem::GetCallWaitingState() {
    KContextMutex hold(recvLock);
    return QueryCallWaiting(false);
}

int KGsmModem::EnableCallWaiting(bool on) {
    KContextMutex hold(recvLock);
    Log(klTrace, "Call Waiting = %s", on ? "enabled" : "disabled");
    EnqueueATCommand(rozozi::fstring("AT+CCWA=1,%s,1", on ? "1" : "0"), 5000);
    callWaitingWanted = on;
    return QueryCallWaiting(false);
}

bool KGsmModem::CallWaitingHandler(ModemEvents event) {
    if (Modem()->CallWaitingWorkaround())
        EnableCallWaiting(callWaitingWanted);  // the dialect needs it re-applied
    if (event != meOk)
        return false;
    ccwaBusyResponse.Reset();
    return true;
}
