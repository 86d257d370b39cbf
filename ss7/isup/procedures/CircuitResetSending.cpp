// Q.764 2.10.3.1: reset of circuits, sending and reception.
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

namespace {

// The order has to follow the state values, which index these names.
const char* const kCrsStates[] = {"Idle", "Wait For Release"};
const char* const kCrrStates[] = {"Idle", "Wait For Response"};

using R = IsupRequest;
using I = IsupIndication;
// Origins.
constexpr IsupOrigin kResetReceived = IsupOrigin::ResetReceived,
                     kResetSending = IsupOrigin::ResetSending;

// CircuitResetSending: the states that take each event.
using Crs = CircuitResetSending;
// The three ways to start a reset share the rule that none is under way.
constexpr KEventRule kCrsResetReq{"ResetReq", InStates({Crs::Idle})};
constexpr KEventRule kCrsReset{"Reset", InStates({Crs::Idle})};
constexpr KEventRule kCrsResetAfterT5Expired{"ResetAfterT5Expired", InStates({Crs::Idle})};
constexpr KEventRule kCrsRLC{"RLC", InStates({Crs::WaitForRelease})};
constexpr KEventRule kCrsT16Expired{"T16Expired", InStates({Crs::WaitForRelease})};
constexpr KEventRule kCrsT17Expired{"T17Expired", InStates({Crs::WaitForRelease})};

// CircuitResetReception: the states that take each event.
using Crr = CircuitResetReception;
// A repeated RSC is taken while the response to the first is pending, and is handled in full
// again.
constexpr KEventRule kCrrRSC{"RSC", InStates({Crr::Idle, Crr::WaitForResponse})};
constexpr KEventRule kCrrResetComplete{"ResetComplete", InStates({Crr::WaitForResponse})};

}  // namespace

CircuitResetSending::CircuitResetSending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCrsStates, 2) {}

// Lifts the four kinds of blocking on this circuit. Each is asked first, so no unblocking event
// reaches a procedure that has nothing to lift.
void CircuitResetSending::UnblockAll() const {
    CircuitSupervisionControl& csc = *owner;
    if (csc.bls.IsLocallyMBlocked())
        csc.bls.Unblocking(kResetSending);
    if (csc.blr.IsRemotelyMBlocked())
        csc.blr.Unblocking(kResetSending);
    if (csc.hlb.IsLocallyHBlocked())
        csc.hlb.Unblocking(kResetSending);
    if (csc.hrb.IsRemotelyHBlocked())
        csc.hrb.Unblocking(kResetSending);
}

void CircuitResetSending::ResetReq() {
    if (!Received(kCrsResetReq))
        return;
    // Tells how the reset began: 2 for a request, 0 for Reset() and 1 after T5.
    resetFlag = 2;
    // The call is ended before the RSC is requested, by the half of call processing that has it.
    if (CallProcessingControl* cpc = owner->GetCPC()) {
        if (Circuit().callDirection == ISUPCircuit::kOutgoingCall)
            cpc->outgoing->Reset(kResetSending);
        else if (Circuit().callDirection == ISUPCircuit::kIncomingCall)
            cpc->incoming->Reset(kResetSending);
    }
    UnblockAll();
    Request(R::RSC);
    GetIsup().StartTimer(isupT16);
    GetIsup().StartTimer(isupT17);
    SetState(WaitForRelease);
}

// Unlike ResetReq(), this leaves call processing alone and tells the application side that a reset
// has started.
void CircuitResetSending::Reset() {
    if (!Received(kCrsReset))
        return;
    Indicate(I::ResetStarted);
    resetFlag = 0;
    UnblockAll();
    Request(R::RSC);
    GetIsup().StartTimer(isupT16);
    GetIsup().StartTimer(isupT17);
    SetState(WaitForRelease);
}

void CircuitResetSending::ResetAfterT5Expired() {
    if (!Received(kCrsResetAfterT5Expired))
        return;
    resetFlag = 1;
    UnblockAll();
    Request(R::RSC);
    GetIsup().StartTimer(isupT17);  // T17 only
    SetState(WaitForRelease);
}

void CircuitResetSending::RLC() {
    if (!Received(kCrsRLC))
        return;
    // T16 may not be running: ResetAfterT5Expired() does not start it and T17Expired() stops it.
    // T17 is started on each way into this state and again at each expiry, so it is stopped
    // without asking.
    StopIfRunning(isupT16);
    GetIsup().StopTimer(isupT17);
    SetState(Idle);
    Indicate(I::ResetAcknowledged);
}

void CircuitResetSending::T16Expired() {
    if (!Received(kCrsT16Expired))
        return;
    // When this holds, the repeat is left to T17Expired() and T16 is not started again.
    if (GetIsup().ExpiresWithLongTimer(isupT16))
        return;
    UnblockAll();
    Request(R::RSC);
    GetIsup().StartTimer(isupT16);
}

void CircuitResetSending::T17Expired() {
    if (!Received(kCrsT17Expired))
        return;
    // T16 is not started again, so from here on the RSC is repeated at T17 alone, until the RLC
    // comes.
    StopIfRunning(isupT16);
    UnblockAll();
    Request(R::RSC);
    GetIsup().StartTimer(isupT17);
}

CircuitResetReception::CircuitResetReception(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kCrrStates, 2) {}

void CircuitResetReception::RSC() {
    if (!Received(kCrrRSC))
        return;
    // With a call, the reset goes to call processing; without one, the application side gets the
    // indication from here.
    CallProcessingControl* cpc = owner->GetCPC();
    if (cpc && Circuit().callDirection == ISUPCircuit::kOutgoingCall)
        cpc->outgoing->Reset(kResetReceived);
    else if (cpc && Circuit().callDirection == ISUPCircuit::kIncomingCall)
        cpc->incoming->Reset(kResetReceived);
    else
        Indicate(I::Reset);
    // The answer is chosen by the type of the circuit's current message, so the RSC still has to
    // be the current one at this point.
    owner->AnswerMessage();
    CircuitSupervisionControl& csc = *owner;
    // From LocallyBlocked this sends a BLO and waits for the BLA again, so the blocking made here
    // outlives the reset, while those of the far end are lifted below.
    if (csc.bls.IsLocallyMBlocked())
        csc.bls.Blocking(kResetReceived);  // the BLO is announced again
    if (csc.blr.IsRemotelyMBlocked())
        csc.blr.Unblocking(kResetReceived);
    // A hardware blocking of this exchange stays as it is: nothing to do.
    if (csc.hrb.IsRemotelyHBlocked())
        csc.hrb.Unblocking(kResetReceived);
    SetState(WaitForResponse);
}

// The RLC is requested only after this completion, and the state then allows the next reset to
// start from Idle.
void CircuitResetReception::ResetComplete() {
    if (!Received(kCrrResetComplete))
        return;
    Request(R::RLC);
    SetState(Idle);
}
