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

using I = IsupIndication;
using R = IsupRequest;

enum Event {
    kSetupReq,
    kIAM,
    kACM,
    kCON,
    kANM,
    kCPG,
    kSUS,
    kRES,
    kREL,
    kRLC,
    kReleaseReq,
    kT6Expired,
    kT7Expired,
    kT9Expired,
    kT37Expired,
    kT38Expired,
    kFailure,
    kSuccessful,
    kReset,
    kBlocking,
    kRelease,
    kEventCount
};

// The states in which each event is taken; any other writes the
// invalid-state line and changes nothing.
constexpr KEventRow<Event> kRules[] = {
    {kSetupReq, {"SetupReq", InStates({S::Idle})}},
    {kIAM, {"IAM", InStates({S::WaitForContinuityReport, S::WaitForACM})}},
    {kACM, {"ACM", InStates({S::WaitForACM})}},
    {kCON, {"CON", InStates({S::WaitForACM})}},
    {kANM, {"ANM", InStates({S::WaitForANM})}},
    {kCPG, {"CPG", InStates({S::WaitForACM, S::WaitForANM})}},
    {kSUS, {"SUS", InStates({S::Answered, S::Suspended})}},
    {kRES, {"RES", InStates({S::Suspended})}},
    {kREL,
     {"REL", InStates({S::WaitForContinuityReport, S::WaitForACM, S::WaitForANM, S::Answered,
                       S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
    {kRLC,
     {"RLC",
      InStates({S::WaitForContinuityReport, S::WaitForACM, S::WaitForANM, S::Answered, S::Suspended,
                S::WaitForRLC, S::WaitForResetComplete, S::WaitForGroupResetComplete})}},
    {kReleaseReq,
     {"ReleaseReq", InStates({S::WaitForContinuityReport, S::WaitForACM, S::WaitForANM, S::Answered,
                              S::Suspended, S::WaitForRLC})}},
    {kT6Expired, {"T6Expired", InStates({S::Suspended})}},
    {kT7Expired, {"T7Expired", InStates({S::WaitForACM})}},
    {kT9Expired, {"T9Expired", InStates({S::WaitForANM})}},
    {kT37Expired, {"T37Expired", InStates({S::WaitForACM, S::WaitForANM, S::Answered})}},
    {kT38Expired, {"T38Expired", InStates({S::Suspended})}},
    {kFailure, {"Failure", InStates({S::WaitForContinuityReport})}},
    {kSuccessful, {"Successful", InStates({S::WaitForContinuityReport})}},
    {kReset,
     {"Reset", InStates({S::WaitForContinuityReport, S::WaitForACM, S::WaitForANM, S::Answered,
                         S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
    // A BLO or a group blocking reaches this side whatever the call: only a
    // set-up gives way to it, an idle or a later call is left as it is.
    {kBlocking, {"Blocking", InStates({S::WaitForContinuityReport, S::WaitForACM}), kAnyState}},
    {kRelease,
     {"Release", InStates({S::WaitForContinuityReport, S::WaitForACM, S::WaitForANM, S::Answered,
                           S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
};

static_assert(InEventOrder(kRules, kEventCount));

constexpr const KEventRule& Rule(Event event) {
    return kRules[event].rule;
}

}  // namespace

CallProcessingControlOutgoing::CallProcessingControlOutgoing(CallProcessingControl& owner)
    : KCallProcessing(owner, kOutgoingSide, kStates, int(std::size(kStates))) {}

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

void S::StopSetup() const {
    StopIfRunning(isupT7);
}

void S::SetupReq() {
    if (!Received(Rule(kSetupReq)))
        return;
    Request(R::MarkSeized);
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    if (IsOGCContinuityTestNecessary())
        owner->continuityOutgoing->Start();
    Request(R::IAM);
    GetIsup().StartTimer(isupT7);
    SetState(IsOGCContinuityTestNecessary() || IsICCCOTExpected() ? WaitForContinuityReport
                                                                  : WaitForACM);
    // Sending an IAM lifts this exchange's own blocking of the circuit.
    CircuitSupervisionControl& csc = CSC();
    if (csc.bls.IsLocallyMBlocked())
        csc.bls.Unblocking(IsupOrigin::IAMSent);
    if (csc.hlb.IsLocallyHBlocked())
        csc.hlb.Unblocking(IsupOrigin::IAMSent);
}

void S::IAM() {
    if (!Received(Rule(kIAM)))
        return;
    if (IsPriority()) {
        Discard();
        return;
    }
    // Q.764 2.9.1.4: the far end controls the circuit; this attempt backs
    // off and the received IAM becomes an incoming call.
    StopIfRunning(isupT7);
    Indicate(I::SetupGivenUp);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    ReleaseCircuit();
    if (const ISUPMessage* iam = Circuit().GetCurrentMessage())
        if (const auto* indicators = iam->Get<ISUPNatureOfConnectionInd>())
            Circuit().natureOfConnection = *indicators;
    owner->incoming->AddressReceived();
}

void S::ACM() {
    if (!Received(Rule(kACM)))
        return;
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    StopIfRunning(isupT7);
    GetIsup().StartTimer(isupT9);
    SetState(WaitForANM);
}

void S::CON() {
    if (!Received(Rule(kCON)))
        return;
    Circuit().callDirection = ISUPCircuit::kOutgoingCall;
    StopIfRunning(isupT7);
    Indicate(I::Answered);
    SetState(Answered);
}

void S::ANM() {
    if (!Received(Rule(kANM)))
        return;
    StopIfRunning(isupT9);
    Indicate(I::Answered);
    SetState(Answered);
}

void S::CPG() {
    if (!Received(Rule(kCPG)))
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
            Indicate(I::Alerting);
            break;
        case 2:
            Indicate(I::Progress);
            break;
        case 3:
            Indicate(I::InbandInformation);
            break;
        default:
            break;
    }
}

void S::SUS() {
    if (!Received(Rule(kSUS)))
        return;
    if (state == Answered) {
        Circuit().callDirection = ISUPCircuit::kOutgoingCall;
        const ISUPMessage* sus = Circuit().GetCurrentMessage();
        const auto* indicator = sus ? sus->Get<ISUPSuspendResumeInd>() : nullptr;
        if (indicator && indicator->suspendResume == 1)  // network initiated
            GetIsup().StartTimer(isupT6);
    }
    Indicate(I::Suspended);
    SetState(Suspended);
}

void S::StopSuspendTimers() const {
    StopIfRunning(isupT6);
    StopIfRunning(isupT38);
}

void S::RES() {
    if (!Received(Rule(kRES)))
        return;
    StopSuspendTimers();
    Indicate(I::Resumed);
    SetState(Answered);
}

void S::StopInCall() const {
    switch (state) {
        case WaitForContinuityReport:
            StopContinuityCheck();
            StopSetup();
            break;
        case WaitForACM:
            StopSetup();
            break;
        case Suspended:
            StopSuspendTimers();
            break;
        default:
            break;
    }
}

void S::REL() {
    if (!Received(Rule(kREL)))
        return;
    ReleaseReceived([this] {
        if (state == WaitForANM)
            StopIfRunning(isupT9);
        StopInCall();
        return true;
    });
}

void S::RLC() {
    if (!Received(Rule(kRLC)))
        return;
    if (RLCEndsRelease())
        return;
    // An RLC during the call clears it towards the network.
    Indicate(I::ClearedTowardsNetwork);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    if (state == WaitForContinuityReport || state == WaitForACM)
        StopSetup();
    ReleaseTowardsNetwork();
}

void S::ReleaseReq() {
    if (!Received(Rule(kReleaseReq)))
        return;
    ReleaseRequested([this] {
        StopInCall();  // in "Wait For ANM" T9 keeps running
        return true;
    });
}

void S::ClearTowardsNetwork(const KEventRule& rule) {
    if (!Received(rule))
        return;
    Indicate(I::ClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T6Expired() {
    ClearTowardsNetwork(Rule(kT6Expired));
}

void S::T7Expired() {
    ClearTowardsNetwork(Rule(kT7Expired));
}

void S::T9Expired() {
    ClearTowardsNetwork(Rule(kT9Expired));
}

void S::T37Expired() {
    if (!Received(Rule(kT37Expired)))
        return;
    if (state == WaitForANM)
        SetState(Answered);
}

void S::T38Expired() {
    ClearTowardsNetwork(Rule(kT38Expired));
}

void S::Failure() {
    if (!Received(Rule(kFailure)))
        return;
    Indicate(I::SetupGivenUp);
    Request(R::COTFailed);
    StopSetup();
    ReleaseCircuit();
}

// The check passed: the far end learns it by the COT and completes the
// set-up (Q.764 2.1.8), which T7 still supervises.
void S::Successful() {
    if (!Received(Rule(kSuccessful)))
        return;
    Request(R::COTSucceeded);
    SetState(WaitForACM);
}

void S::Reset(IsupOrigin origin) {
    const bool inCall = state >= WaitForContinuityReport && state <= WaitForReleaseComplete;
    if (inCall && !CallResetOrigin(origin))
        return;
    if (!Received(Rule(kReset)))
        return;
    const bool received = ResetFromFarEnd(origin);
    switch (state) {
        case WaitForRLC:
            if (received)
                CompleteReset(origin);
            Indicate(I::ReleaseComplete);
            StopReleaseTimers();
            ReleaseCircuit();
            return;
        case WaitForReleaseComplete:
            ResetInReleaseComplete(origin);
            return;
        case WaitForANM:
            if (!received)
                StopIfRunning(isupT9);  // a received reset leaves T9 running
            break;
        default:
            StopInCall();
            break;
    }
    ResetDuringCall(origin);
}

void S::Blocking(IsupOrigin origin) {
    if (origin != IsupOrigin::BLOReceived && origin != IsupOrigin::GroupBlockingReceived) {
        // A locally requested blocking leaves the set-up running.
        Skipped(Rule(kBlocking).event);
        return;
    }
    if (!Received(Rule(kBlocking)))
        return;
    Indicate(I::SetupGivenUp);
    if (state == WaitForContinuityReport)
        StopContinuityCheck();
    StopSetup();
    ReleaseTowardsNetwork();
}

void S::Release() {
    if (!Received(Rule(kRelease)))
        return;
    switch (state) {
        case WaitForContinuityReport:
        case WaitForACM:
            Indicate(I::LocalRelease);
            break;
        case WaitForANM:
            Indicate(I::LocalRelease);
            StopIfRunning(isupT9);
            break;
        case Answered:
        case Suspended:
            Indicate(I::Released);
            break;
        case WaitForRLC:
            Indicate(I::ReleaseComplete);
            StopReleaseTimers();
            break;
        default:
            break;
    }
    StopInCall();
    ReleaseCircuit();
}
