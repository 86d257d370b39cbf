#include "ss7/isup/procedures/CallProcessingControlOutgoing.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"

namespace {

using S = CallProcessingControlOutgoing;

const char* const kStates[] = {"Idle",
                               "Wait For Continuity Report",
                               "Wait For ACM",
                               "Wait For ANM",
                               "OGC Answered",
                               "OGC Suspended",
                               "Wait For RLC",
                               "Wait For OGC Release Complete",
                               "Wait For OGC Reset Complete",
                               "Wait For OGC Group Reset Complete"};

// Request codes.
constexpr int kCOTFailed = 18, kCOTSucceeded = 19, kIAM = 27, kREL = 34, kRLC = 36, kSeize = 38;
// Indication codes.
constexpr int kAlerting = 1, kLocalRelease = 3, kClearedTowardsNetwork = 4, kInband = 6,
              kProgress = 13, kSetupGivenUp = 14, kReleaseComplete = 15, kReleased = 16,
              kReset = 18, kResumed = 19, kAnswered = 20, kSuspended = 26, kSegment = 24,
              kResetAfterT5 = 32;

bool ResetOrigin(int origin) {
    return origin == 2 || origin == 3 || origin == 6 || origin == 7;
}

}  // namespace

CallProcessingControlOutgoing::CallProcessingControlOutgoing(CallProcessingControl& owner)
    : KCallProcedure(owner, kStates, int(std::size(kStates))) {}

bool S::IsPriority() const {
    const ISUPCircuitGroup* group = Circuit().GetGroup();
    if (!group)
        return false;
    const bool greater = group->originPointCode > group->destinationPointCode;
    const bool even = Circuit().GetCic() % 2 == 0;
    return greater == even;
}

bool S::IsOGCContinuityTestNecessary() const {
    return owner->GetCCH() == 1;
}

bool S::IsICCCOTExpected() const {
    return owner->GetCCH() == 2;
}

void S::StopContinuityCheck() const {
    owner->continuityOutgoing->Stop();
}

void S::Indicate(int code) const {
    if (code == kResetAfterT5)
        KCallProcedure::Indicate(code);
    else
        owner->segmentationOutgoing->ReceivedPrimitive(1, code);
}

void S::SGM() {
    Received("SGM", {state});
    Indicate(kSegment);
}

void S::StopSetup() const {
    StopIfRunning(isupT7);
}

void S::SetupReq() {
    if (!Received("SetupReq", {Idle}))
        return;
    Request(kSeize);
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    if (IsOGCContinuityTestNecessary())
        owner->continuityOutgoing->Start();
    Request(kIAM);
    GetIsup().StartTimer(isupT7);
    SetState(IsOGCContinuityTestNecessary() || IsICCCOTExpected() ? WaitForContinuityReport
                                                                  : WaitForACM);
    // Sending an IAM lifts this exchange's own blocking of the circuit.
    CircuitSupervisionControl& csc = CSC();
    if (csc.bls.IsLocallyMBlocked())
        csc.bls.Unblocking(1);
    if (csc.hlb.IsLocallyHBlocked())
        csc.hlb.Unblocking(1);
}

void S::IAM() {
    if (!Received("IAM", {WaitForContinuityReport, WaitForACM}))
        return;
    if (IsPriority()) {
        Discard();
        return;
    }
    // Q.764 2.9.1.4: the far end controls the circuit; this attempt backs
    // off and the received IAM becomes an incoming call.
    StopIfRunning(isupT7);
    Indicate(kSetupGivenUp);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    ReleaseCircuit();
    if (const ISUPMessage* iam = Circuit().GetCurrentMessage())
        if (const auto* indicators = iam->Get<ISUPNatureOfConnectionInd>())
            Circuit().natureOfConnection = *indicators;
    owner->incoming->AddressReceived();
}

void S::ACM() {
    if (!Received("ACM", {WaitForACM}))
        return;
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    StopIfRunning(isupT7);
    GetIsup().StartTimer(isupT9);
    SetState(WaitForANM);
}

void S::CON() {
    if (!Received("CON", {WaitForACM}))
        return;
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    StopIfRunning(isupT7);
    Indicate(kAnswered);
    SetState(Answered);
}

void S::ANM() {
    if (!Received("ANM", {WaitForANM}))
        return;
    StopIfRunning(isupT9);
    Indicate(kAnswered);
    SetState(Answered);
}

void S::CPG() {
    if (!Received("CPG", {WaitForACM, WaitForANM}))
        return;
    if (state == WaitForACM) {
        Discard();
        return;
    }
    const ISUPMessage* cpg = Circuit().GetCurrentMessage();
    const auto* event = cpg ? cpg->Get<ISUPEventInf>() : nullptr;
    if (!event)
        return;
    switch (event->eventIndicator) {
        case 1:
            Indicate(kAlerting);
            break;
        case 2:
            Indicate(kProgress);
            break;
        case 3:
            Indicate(kInband);
            break;
        default:
            break;
    }
}

void S::SUS() {
    if (!Received("SUS", {Answered, Suspended}))
        return;
    if (state == Answered) {
        Circuit().callDirection = ISUPCircuit::kOutgoingCall;
        const ISUPMessage* sus = Circuit().GetCurrentMessage();
        const auto* indicator = sus ? sus->Get<ISUPSuspendResumeInd>() : nullptr;
        if (indicator && indicator->suspendResume == 1)  // network initiated
            GetIsup().StartTimer(isupT6);
    }
    Indicate(kSuspended);
    SetState(Suspended);
}

void S::RES() {
    if (!Received("RES", {Suspended}))
        return;
    StopIfRunning(isupT6);
    StopIfRunning(isupT38);
    Indicate(kResumed);
    SetState(Answered);
}

void S::REL() {
    if (!Received("REL", {WaitForContinuityReport, WaitForACM, WaitForANM, Answered, Suspended,
                          WaitForRLC, WaitForReleaseComplete}))
        return;
    switch (state) {
        case WaitForRLC:
            Request(kRLC);
            return;
        case WaitForContinuityReport:
            StopContinuityCheck();
            StopSetup();
            break;
        case WaitForACM:
            StopSetup();
            break;
        case WaitForANM:
            StopIfRunning(isupT9);
            break;
        case Suspended:
            StopIfRunning(isupT6);
            StopIfRunning(isupT38);
            break;
        default:
            break;
    }
    Indicate(kReleased);
    SetState(WaitForReleaseComplete);
}

void S::RLC() {
    if (!Received("RLC", {WaitForContinuityReport, WaitForACM, WaitForANM, Answered, Suspended,
                          WaitForRLC, WaitForResetComplete, WaitForGroupResetComplete}))
        return;
    switch (state) {
        case WaitForRLC:
            Indicate(kReleaseComplete);
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            ReleaseCircuit();
            return;
        case WaitForResetComplete:
        case WaitForGroupResetComplete:
            ResetResp();
            return;
        default:
            break;
    }
    // An RLC during the call clears it towards the network.
    Indicate(kClearedTowardsNetwork);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    if (state == WaitForContinuityReport || state == WaitForACM)
        StopSetup();
    ReleaseTowardsNetwork();
}

void S::ReleaseReq() {
    if (!Received("ReleaseReq", {WaitForContinuityReport, WaitForACM, WaitForANM, Answered,
                                 Suspended, WaitForRLC}))
        return;
    switch (state) {
        case WaitForRLC:
            Request(kREL);
            if (!GetIsup().IsRunning(isupT5))
                GetIsup().StartTimer(isupT5);
            StopIfRunning(isupT1);
            GetIsup().StartTimer(isupT1);
            return;
        case WaitForContinuityReport:
            StopContinuityCheck();
            StopSetup();
            break;
        case WaitForACM:
            StopSetup();
            break;
        case Suspended:
            StopIfRunning(isupT6);
            StopIfRunning(isupT38);
            break;
        default:
            break;  // in "Wait For ANM" T9 keeps running
    }
    ReleaseTowardsNetwork();
}

void S::ReleaseResp() {
    if (!Received("ReleaseResp",
                  {WaitForReleaseComplete, WaitForResetComplete, WaitForGroupResetComplete}))
        return;
    if (state != WaitForReleaseComplete) {
        ResetResp();
        return;
    }
    Request(kRLC);
    ReleaseCircuit();
}

void S::ResetResp() {
    ResetComplete(state == WaitForGroupResetComplete);
    ReleaseCircuit();
}

void S::T1Expired() {
    if (!Received("T1Expired", {WaitForRLC}))
        return;
    if (GetIsup().ExpiresWithLongTimer(isupT1))
        return;
    Request(kREL);
    GetIsup().StartTimer(isupT1);
}

void S::T5Expired() {
    if (!Received("T5Expired", {WaitForRLC}))
        return;
    GetIsup().StopTimer(isupT1);
    CSC().crs.ResetAfterT5Expired();
    Indicate(kResetAfterT5);
    ReleaseCircuit();
}

void S::T6Expired() {
    if (!Received("T6Expired", {Suspended}))
        return;
    Indicate(kClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T7Expired() {
    if (!Received("T7Expired", {WaitForACM}))
        return;
    Indicate(kClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T9Expired() {
    if (!Received("T9Expired", {WaitForANM}))
        return;
    Indicate(kClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T37Expired() {
    if (!Received("T37Expired", {WaitForACM, WaitForANM, Answered}))
        return;
    if (state == WaitForANM)
        SetState(Answered);
}

void S::T38Expired() {
    if (!Received("T38Expired", {Suspended}))
        return;
    Indicate(kClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::Failure() {
    if (!Received("Failure", {WaitForContinuityReport}))
        return;
    Indicate(kSetupGivenUp);
    Request(kCOTFailed);
    StopSetup();
    ReleaseCircuit();
}

// The check passed: the far end learns it by the COT and completes the
// set-up (Q.764 2.1.8), which T7 still supervises.
void S::Successful() {
    if (!Received("Successful", {WaitForContinuityReport}))
        return;
    Request(kCOTSucceeded);
    SetState(WaitForACM);
}

void S::Reset(int origin) {
    const bool inCall = state >= WaitForContinuityReport && state <= WaitForReleaseComplete;
    if (inCall && !ResetOrigin(origin))
        return;
    if (!Received("Reset", {WaitForContinuityReport, WaitForACM, WaitForANM, Answered, Suspended,
                            WaitForRLC, WaitForReleaseComplete}))
        return;
    const bool received = origin == 2 || origin == 3;
    switch (state) {
        case WaitForRLC:
            if (received)
                ResetComplete(origin == 3);
            Indicate(kReleaseComplete);
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            ReleaseCircuit();
            return;
        case WaitForReleaseComplete:
            if (received) {
                ResetComplete(origin == 3);
                Indicate(kReset);
            }
            ReleaseCircuit();
            return;
        case WaitForContinuityReport:
            StopContinuityCheck();
            StopSetup();
            break;
        case WaitForACM:
            StopSetup();
            break;
        case WaitForANM:
            if (!received)
                StopIfRunning(isupT9);  // a received reset leaves T9 running
            break;
        case Suspended:
            StopIfRunning(isupT6);
            StopIfRunning(isupT38);
            break;
        default:
            break;
    }
    if (received) {
        Indicate(kReset);
        SetState(origin == 2 ? WaitForResetComplete : WaitForGroupResetComplete);
        return;
    }
    ReleaseCircuit();
}

void S::Blocking(int origin) {
    if (origin != 8 && origin != 9) {
        // A locally requested blocking leaves the set-up running.
        Received("Blocking", {});
        return;
    }
    if (!Received("Blocking", {WaitForContinuityReport, WaitForACM}))
        return;
    Indicate(kSetupGivenUp);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    StopSetup();
    ReleaseTowardsNetwork();
}

void S::Release() {
    if (!Received("Release", {WaitForContinuityReport, WaitForACM, WaitForANM, Answered, Suspended,
                              WaitForRLC, WaitForReleaseComplete}))
        return;
    switch (state) {
        case WaitForContinuityReport:
            Indicate(kLocalRelease);
            StopContinuityCheck();
            StopSetup();
            break;
        case WaitForACM:
            Indicate(kLocalRelease);
            StopSetup();
            break;
        case WaitForANM:
            Indicate(kLocalRelease);
            StopIfRunning(isupT9);
            break;
        case Answered:
            Indicate(kReleased);
            break;
        case Suspended:
            Indicate(kReleased);
            StopIfRunning(isupT6);
            StopIfRunning(isupT38);
            break;
        case WaitForRLC:
            Indicate(kReleaseComplete);
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            break;
        default:
            break;
    }
    ReleaseCircuit();
}
