#include "ss7/isup/procedures/CallProcessingControlIncoming.h"

#include <cstdio>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

namespace {

using S = CallProcessingControlIncoming;

const char* const kStates[] = {"Idle",
                               "Wait For Continuity",
                               "Wait For ACM",
                               "Wait For ANM",
                               "ICC Answered",
                               "ICC Suspended",
                               "Wait For RLC",
                               "Wait For ICC Release Complete",
                               "Wait For ICC Reset Complete",
                               "Wait For ICC Group Reset Complete"};

// Request codes.
constexpr int kACM = 1, kANM = 2, kCON = 14, kCPG = 20, kREL = 34, kRLC = 36, kSeize = 38;
// Indication codes.
constexpr int kLocalRelease = 3, kClearedTowardsNetwork = 4, kContinuitySuccessful = 5, kSAM = 8,
              kFOT = 9, kReleaseComplete = 15, kReleased = 16, kReset = 18, kIAMAccepted = 21,
              kSegment = 24, kUnexpected = 25, kBlockedInSetup = 30, kResetAfterT5 = 32,
              kResumed = 36, kSuspended = 41;

constexpr uint8_t kTestCallNatureOfAddress = 3;
constexpr uint8_t kTestCallCategory = 13;

bool ResetOrigin(int origin) {
    return origin == 2 || origin == 3 || origin == 6 || origin == 7;
}

}  // namespace

CallProcessingControlIncoming::CallProcessingControlIncoming(CallProcessingControl& owner)
    : KCallProcedure(owner, kStates, int(std::size(kStates))) {}

bool S::TestCall() const {
    const ISUPMessage* iam = Circuit().GetCurrentMessage();
    if (!iam)
        return false;
    const auto* called = iam->Get<ISUPCalledPartyNumber>();
    const auto* category = iam->Get<ISUPCallingPartyCategory>();
    return called && category && called->natureOfAddress == kTestCallNatureOfAddress &&
           category->category == kTestCallCategory;
}

bool S::IsCOTSuccess() const {
    const ISUPMessage* cot = Circuit().GetCurrentMessage();
    const auto* continuity = cot ? cot->Get<ISUPContinuityInd>() : nullptr;
    return continuity && continuity->continuity == 1;
}

bool S::ContinuityGuard() const {
    const int cch = owner->GetCCH();
    if (cch != 1 && cch != 2)
        return false;
    if (cch == 1)
        owner->continuityIncoming->Stop();
    return true;
}

void S::Indicate(int code) const {
    if (code == kBlockedInSetup || code == kResetAfterT5 || code == kResumed || code == kSuspended)
        KCallProcedure::Indicate(code);
    else
        owner->segmentationIncoming->ReceivedPrimitive(0, code);
}

void S::SGM() {
    Received("SGM", {state});
    Indicate(kSegment);
}

void S::DestCPCIForwardECDControl() {
    const ISUPMessage* iam = Circuit().GetCurrentMessage();
    const auto* indicators = iam ? iam->Get<ISUPNatureOfConnectionInd>() : nullptr;
    owner->echoControlRequested = indicators && indicators->echoControlDevice == 1;
}

void S::LocalCPCIBackwardECDControl() const {
    ISUPMessage* message = Circuit().GetCurrentMessage();
    if (auto* indicators = message ? message->Get<ISUPBackwardCallInd>() : nullptr)
        indicators->echoControlDevice = owner->echoControlRequested ? 1 : 0;
}

bool S::TestCallNo() {
    CircuitSupervisionControl& csc = CSC();
    // An IAM lifts the far end's blocking of the circuit.
    if (csc.blr.IsRemotelyMBlocked())
        csc.blr.Unblocking(0);
    if (csc.hrb.IsRemotelyHBlocked())
        csc.hrb.Unblocking(0);
    const bool mBlocked = csc.bls.IsLocallyMBlocked();
    const bool hBlocked = csc.hlb.IsLocallyHBlocked();
    if (mBlocked)
        csc.bls.Blocking(0);  // the BLO goes out again
    if (hBlocked)
        csc.hlb.Blocking();
    if (!mBlocked && !hBlocked)
        return true;
    Discard();
    SetState(Idle);
    return false;
}

void S::TestCallYes() {
    Request(kSeize);
    int next = WaitForACM;
    switch (owner->GetCCH()) {
        case 1:
            owner->continuityIncoming->Start();
            GetIsup().StartTimer(isupT8);
            next = WaitForContinuity;
            break;
        case 2:
            GetIsup().StartTimer(isupT8);
            next = WaitForContinuity;
            break;
        default:
            // 0, and the spare value 3, which asks for no check we know:
            // the call goes on as one without a continuity check.
            break;
    }
    Circuit().callDirection = ISUPCircuit::kIncomingCall;
    DestCPCIForwardECDControl();
    Indicate(kIAMAccepted);
    SetState(next);
}

void S::Accept(const char* event) {
    if (!Received(event, {Idle}))
        return;
    if (!TestCall() && !TestCallNo())
        return;
    TestCallYes();
}

void S::IAM() {
    Accept("IAM");
}

void S::AddressReceived() {
    Accept("AddressReceived");
}

void S::COT() {
    if (!Received("COT", {WaitForContinuity}) || !ContinuityGuard())
        return;
    GetIsup().StopTimer(isupT8);
    if (IsCOTSuccess()) {
        Indicate(kContinuitySuccessful);
        SetState(WaitForACM);
        return;
    }
    Indicate(kLocalRelease);
    ReleaseCircuit();
}

void S::SAM() {
    if (Received("SAM", {WaitForContinuity, WaitForACM}))
        Indicate(kSAM);
}

void S::FOT() {
    if (Received("FOT", {WaitForANM, Answered}))
        Indicate(kFOT);
}

void S::ProcReq() {
    if (!Received("ProcReq", {WaitForACM}))
        return;
    Circuit().callDirection = ISUPCircuit::kIncomingCall;
    LocalCPCIBackwardECDControl();
    Request(kACM);
    SetState(WaitForANM);
}

void S::AlertReq() {
    if (!Received("AlertReq", {WaitForACM, WaitForANM}))
        return;
    if (state == WaitForANM) {
        Request(kCPG);
        return;
    }
    // Before the ACM only the ACM may go out: the CPG moves the call on.
    Circuit().callDirection = ISUPCircuit::kIncomingCall;
    LocalCPCIBackwardECDControl();
    Request(kACM);
    SetState(WaitForANM);
}

void S::SetupResp() {
    if (!Received("SetupResp", {WaitForACM, WaitForANM}))
        return;
    if (state == WaitForANM) {
        StopIfRunning(isupT37);
        Request(kANM);
    } else {
        Circuit().callDirection = ISUPCircuit::kIncomingCall;
        LocalCPCIBackwardECDControl();
        Request(kCON);
    }
    SetState(Answered);
}

void S::REL() {
    if (!Received("REL", {Idle, WaitForContinuity, WaitForACM, WaitForANM, Answered, Suspended,
                          WaitForRLC, WaitForReleaseComplete}))
        return;
    switch (state) {
        case Idle:
        case WaitForRLC:
            Request(kRLC);
            return;
        case WaitForContinuity:
            if (!ContinuityGuard())
                return;
            GetIsup().StopTimer(isupT8);
            break;
        default:
            break;
    }
    Indicate(kReleased);
    SetState(WaitForReleaseComplete);
}

void S::RLC() {
    if (!Received("RLC", {Idle, WaitForContinuity, WaitForACM, WaitForANM, Answered, Suspended,
                          WaitForRLC, WaitForResetComplete, WaitForGroupResetComplete}))
        return;
    switch (state) {
        case Idle:
            Discard();
            return;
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
        case WaitForContinuity:
            Indicate(kClearedTowardsNetwork);
            if (!ContinuityGuard())
                return;
            GetIsup().StopTimer(isupT8);
            break;
        default:
            Indicate(kClearedTowardsNetwork);
            break;
    }
    ReleaseTowardsNetwork();
}

void S::ReleaseReq() {
    if (!Received("ReleaseReq", {Idle, WaitForContinuity, WaitForACM, WaitForANM, Answered,
                                 Suspended, WaitForRLC}))
        return;
    if (state == WaitForRLC) {
        Request(kREL);
        if (!GetIsup().IsRunning(isupT5))
            GetIsup().StartTimer(isupT5);
        StopIfRunning(isupT1);
        GetIsup().StartTimer(isupT1);
        return;
    }
    if (state == WaitForContinuity) {
        if (!ContinuityGuard())
            return;
        GetIsup().StopTimer(isupT8);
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

void S::SUS() {
    if (!Received("SUS", {WaitForACM, WaitForANM, Answered, Suspended}))
        return;
    if (state == WaitForACM || state == WaitForANM) {
        UnexpectedMsg();
        return;
    }
    Indicate(kSuspended);
    SetState(Suspended);
}

void S::RES() {
    if (!Received("RES", {Suspended}))
        return;
    Indicate(kResumed);
    SetState(Answered);
}

void S::UnexpectedMsg() {
    if (!Received("UnexpectedMsg", {Idle, WaitForContinuity, WaitForACM, WaitForANM}))
        return;
    if (state == Idle) {
        CSC().crs.Reset();
        return;
    }
    if (state == WaitForContinuity) {
        if (!ContinuityGuard())
            return;
        GetIsup().StopTimer(isupT8);
    }
    Indicate(kUnexpected);
    CSC().crs.Reset();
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

void S::T8Expired() {
    if (!Received("T8Expired", {WaitForContinuity}) || !ContinuityGuard())
        return;
    Indicate(kClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T37Expired() {
    if (!Received("T37Expired", {WaitForACM, WaitForANM}))
        return;
    if (state == WaitForACM)
        Circuit().callDirection = ISUPCircuit::kIncomingCall;
    else
        SetState(Answered);
}

void S::Reset(int origin) {
    if (!ResetOrigin(origin))
        return;
    const bool received = origin == 2 || origin == 3;
    if (state == Idle && !received)
        return;  // nothing to reset, no line
    if (!Received("Reset", {Idle, WaitForContinuity, WaitForACM, WaitForANM, Answered, Suspended,
                            WaitForRLC, WaitForReleaseComplete}))
        return;
    switch (state) {
        case Idle:
            ResetComplete(origin == 3);
            return;
        case WaitForRLC:
            if (received)
                ResetComplete(origin == 3);
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            if (received)
                Indicate(kReleaseComplete);
            ReleaseCircuit();
            return;
        case WaitForReleaseComplete:
            if (received) {
                ResetComplete(origin == 3);
                Indicate(kReset);
            }
            ReleaseCircuit();
            return;
        case WaitForContinuity:
            if (!ContinuityGuard())
                return;
            GetIsup().StopTimer(isupT8);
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

void S::Blocking() {
    if (!Received("Blocking", {WaitForContinuity, WaitForACM}))
        return;
    if (state == WaitForContinuity) {
        Indicate(kLocalRelease);
        if (!ContinuityGuard())
            return;
        GetIsup().StopTimer(isupT8);
    } else {
        Indicate(kBlockedInSetup);
    }
    ReleaseCircuit();
}

void S::Release() {
    if (!Received("Release", {WaitForContinuity, WaitForACM, WaitForANM, Answered, Suspended,
                              WaitForRLC, WaitForReleaseComplete}))
        return;
    switch (state) {
        case WaitForContinuity:
            Indicate(kLocalRelease);
            if (!ContinuityGuard())
                return;
            GetIsup().StopTimer(isupT8);
            break;
        case WaitForACM:
        case WaitForANM:
            Indicate(kLocalRelease);
            break;
        case Answered:
        case Suspended:
            Indicate(kReleased);
            break;
        case WaitForRLC:
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            break;
        default:
            break;
    }
    ReleaseCircuit();
}
