/*
 * Runs the incoming side of a call on one circuit as a state machine: an event method checks its
 * row in kRules against the current state, then sends requests and indications and moves the
 * state. A received IAM passes through Accept, which refuses it when the circuit is blocked
 * locally or moves on to "Wait For ACM", or to "Wait For Continuity" when a check is announced.
 * Answers that the application side gives during that wait are held, and replayed once the COT
 * reports success. Several steps read or edit the circuit's current message, so it has to be in
 * place before the event is raised.
 */
#include "ss7/isup/procedures/CallProcessingControlIncoming.h"

#include <cstdio>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

namespace {

using S = CallProcessingControlIncoming;

// Indexed by the state value, so the order must follow the State enum with "Wait For Continuity"
// as 1: WaitForRLC is 6 and finds "Wait For RLC".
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

constexpr uint8_t kTestCallNatureOfAddress = 3;
constexpr uint8_t kTestCallCategory = 13;

using I = IsupIndication;
using R = IsupRequest;

// The values index kRules directly, so a new event needs its row at the same position. kEventCount
// stays last because it gives the number of rows.
enum Event {
    kIAM,
    kAddressReceived,
    kCOT,
    kSAM,
    kFOT,
    kProcReq,
    kAlertReq,
    kSetupResp,
    kREL,
    kRLC,
    kReleaseReq,
    kSUS,
    kRES,
    kUnexpectedMsg,
    kT8Expired,
    kT37Expired,
    kReset,
    kBlocking,
    kRelease,
    kEventCount
};

// The states in which each event is taken; any other writes the
// invalid-state line and changes nothing.
constexpr KEventRow<Event> kRules[] = {
    {kIAM, {"IAM", InStates({S::Idle})}},
    {kAddressReceived, {"AddressReceived", InStates({S::Idle})}},
    {kCOT, {"COT", InStates({S::WaitForContinuity})}},
    {kSAM, {"SAM", InStates({S::WaitForContinuity, S::WaitForACM})}},
    {kFOT, {"FOT", InStates({S::WaitForANM, S::Answered})}},
    // The application side's answers before the COT are kept until it.
    {kProcReq, {"ProcReq", InStates({S::WaitForContinuity, S::WaitForACM})}},
    {kAlertReq, {"AlertReq", InStates({S::WaitForContinuity, S::WaitForACM, S::WaitForANM})}},
    {kSetupResp, {"SetupResp", InStates({S::WaitForContinuity, S::WaitForACM, S::WaitForANM})}},
    {kREL,
     {"REL", InStates({S::Idle, S::WaitForContinuity, S::WaitForACM, S::WaitForANM, S::Answered,
                       S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
    {kRLC,
     {"RLC", InStates({S::Idle, S::WaitForContinuity, S::WaitForACM, S::WaitForANM, S::Answered,
                       S::Suspended, S::WaitForRLC, S::WaitForResetComplete,
                       S::WaitForGroupResetComplete})}},
    {kReleaseReq,
     {"ReleaseReq", InStates({S::Idle, S::WaitForContinuity, S::WaitForACM, S::WaitForANM,
                              S::Answered, S::Suspended, S::WaitForRLC})}},
    {kSUS, {"SUS", InStates({S::WaitForACM, S::WaitForANM, S::Answered, S::Suspended})}},
    {kRES, {"RES", InStates({S::Suspended})}},
    {kUnexpectedMsg,
     {"UnexpectedMsg", InStates({S::Idle, S::WaitForContinuity, S::WaitForACM, S::WaitForANM})}},
    {kT8Expired, {"T8Expired", InStates({S::WaitForContinuity})}},
    {kT37Expired, {"T37Expired", InStates({S::WaitForACM, S::WaitForANM})}},
    {kReset,
     {"Reset", InStates({S::Idle, S::WaitForContinuity, S::WaitForACM, S::WaitForANM, S::Answered,
                         S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
    // Blocked here once the call is answered, or while it is being
    // released, the circuit keeps the call: only a set-up gives way.
    {kBlocking, {"Blocking", InStates({S::WaitForContinuity, S::WaitForACM}), kAnyState}},
    {kRelease,
     {"Release", InStates({S::WaitForContinuity, S::WaitForACM, S::WaitForANM, S::Answered,
                           S::Suspended, S::WaitForRLC, S::WaitForReleaseComplete})}},
};

// Stops the build when a row is missing or out of place; otherwise Rule would hand an event the
// name and states of another one.
static_assert(InEventOrder(kRules, kEventCount));

constexpr const KEventRule& Rule(Event event) {
    return kRules[event].rule;
}

}  // namespace

CallProcessingControlIncoming::CallProcessingControlIncoming(CallProcessingControl& owner)
    : KCallProcessing(owner, kIncomingSide, kStates, int(std::size(kStates))) {}

// Both parameters must be present and both values must match. Nature of address 3 with category 10
// is an ordinary call and goes through the blocking checks in TestCallNo.
bool S::TestCall() const {
    const ISUPMessage* iam = Circuit().GetCurrentMessage();
    if (!iam)
        return false;
    const auto* called = iam->Get<ISUPCalledPartyNumber>();
    const auto* category = iam->Get<ISUPCallingPartyCategory>();
    return called && category && called->natureOfAddress == kTestCallNatureOfAddress &&
           category->category == kTestCallCategory;
}

// A missing message, a missing parameter or any value other than 1 counts as failure, and COT then
// releases the circuit.
bool S::IsCOTSuccess() const {
    const ISUPMessage* cot = Circuit().GetCurrentMessage();
    const auto* continuity = cot ? cot->Get<ISUPContinuityInd>() : nullptr;
    return continuity && continuity->continuity == 1;
}

// With indicator 1 the check runs on this circuit and is stopped here; with 2 there is none of its
// own to stop. 0 and 3 answer false, and the caller then leaves the state as it is.
bool S::ContinuityGuard() const {
    const int cch = owner->GetCCH();
    if (cch != 1 && cch != 2)
        return false;
    if (cch == 1)
        owner->continuityIncoming->Stop();
    return true;
}

// T8 is stopped only once the guard has passed, so a false answer leaves the timer untouched.
bool S::LeaveContinuityWait() const {
    if (!ContinuityGuard())
        return false;
    GetIsup().StopTimer(isupT8);
    return true;
}

bool S::LeaveAnyContinuityWait() const {
    return state != WaitForContinuity || LeaveContinuityWait();
}

// Assigned on every accepted IAM, also when the indicator is absent, so that a request from the
// previous call does not carry over. It must run while the IAM is still the current message.
void S::DestCPCIForwardECDControl() {
    const ISUPMessage* iam = Circuit().GetCurrentMessage();
    const auto* indicators = iam ? iam->Get<ISUPNatureOfConnectionInd>() : nullptr;
    owner->echoControlRequested = indicators && indicators->echoControlDevice == 1;
}

// Edits the outgoing message in place, so it has to come before the request that sends it. A
// message without backward call indicators goes out unchanged.
void S::LocalCPCIBackwardECDControl() const {
    ISUPMessage* message = Circuit().GetCurrentMessage();
    if (auto* indicators = message ? message->Get<ISUPBackwardCallInd>() : nullptr)
        indicators->echoControlDevice = owner->echoControlRequested ? 1 : 0;
}

// Far-end blocking is lifted first, even if the IAM is then refused for local blocking. Both local
// kinds are read before either is signalled again, so a circuit blocked in both ways repeats both.
bool S::TestCallNo() {
    CircuitSupervisionControl& csc = CSC();
    // An IAM lifts the far end's blocking of the circuit.
    if (csc.blr.IsRemotelyMBlocked())
        csc.blr.Unblocking(IsupOrigin::IAMReceived);
    if (csc.hrb.IsRemotelyHBlocked())
        csc.hrb.Unblocking(IsupOrigin::IAMReceived);
    const bool mBlocked = csc.bls.IsLocallyMBlocked();
    const bool hBlocked = csc.hlb.IsLocallyHBlocked();
    if (mBlocked)
        csc.bls.Blocking(IsupOrigin::IAMReceived);  // the BLO goes out again
    if (hBlocked)
        csc.hlb.Blocking();
    if (!mBlocked && !hBlocked)
        return true;
    Discard();
    SetState(Idle);
    return false;
}

// An answer held for an earlier call can still be here, because a REL, a reset or T8 ends the
// continuity wait without dropping it. Left in place, it would be replayed at this call's COT.
void S::TestCallYes() {
    heldAnswer.reset();
    heldHandler = nullptr;
    Request(R::MarkSeized);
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
    Indicate(I::IAMAccepted);
    SetState(next);
}

// The two entry points differ only in the rule they pass. A test call skips TestCallNo altogether,
// so it neither lifts nor meets any blocking.
void S::Accept(const KEventRule& rule) {
    if (!Received(rule))
        return;
    if (!TestCall() && !TestCallNo())
        return;
    TestCallYes();
}

void S::IAM() {
    Accept(Rule(kIAM));
}

void S::AddressReceived() {
    Accept(Rule(kAddressReceived));
}

void S::COT() {
    if (!Received(Rule(kCOT)) || !LeaveContinuityWait())
        return;
    if (IsCOTSuccess()) {
        Indicate(I::ContinuitySuccessful);
        // The state must change before the replay: in "Wait For Continuity" the handler would just
        // hold the same message again.
        SetState(WaitForACM);
        TakeHeldAnswer();
        return;
    }
    heldAnswer.reset();
    heldHandler = nullptr;
    Indicate(I::LocalRelease);
    ReleaseCircuit();
}

void S::SAM() {
    if (Received(Rule(kSAM)))
        Indicate(I::SAMReceived);
}

void S::FOT() {
    if (Received(Rule(kFOT)))
        Indicate(I::FOTReceived);
}

void S::SendACM() {
    Circuit().callDirection = ISUPCircuit::kIncomingCall;
    LocalCPCIBackwardECDControl();
    Request(R::ACM);
    SetState(WaitForANM);
}

// Example: ProcReq is held, a following AlertReq is discarded, and a SetupResp then replaces the
// held ProcReq. When the COT succeeds, SetupResp runs in "Wait For ACM" and sends a CON, with no
// ACM before it.
bool S::HoldUntilContinuity(Handler handler) {
    if (state != WaitForContinuity)
        return false;
    // The first answer counts; a later one (an answer after the alerting)
    // moves the call on as it would after the check.
    if (!heldAnswer || handler == &S::SetupResp) {
        heldAnswer = Circuit().TakeCurrentMessage();
        heldHandler = handler;
    } else {
        Discard();
    }
    return true;
}

void S::TakeHeldAnswer() {
    if (!heldAnswer)
        return;
    Circuit().SetCurrentMessage(std::move(heldAnswer));
    // Copied and cleared before the call, so that no old handler remains set while the replayed
    // one runs.
    const Handler handler = heldHandler;
    heldHandler = nullptr;
    (this->*handler)();
}

void S::ProcReq() {
    if (!Received(Rule(kProcReq)) || HoldUntilContinuity(&S::ProcReq))
        return;
    SendACM();
}

// After the ACM this sends a CPG and the state stays "Wait For ANM", so alerting may be reported
// more than once.
void S::AlertReq() {
    if (!Received(Rule(kAlertReq)) || HoldUntilContinuity(&S::AlertReq))
        return;
    if (state == WaitForANM) {
        Request(R::CPG);
        return;
    }
    // Before the ACM only the ACM may go out: the CPG moves the call on.
    SendACM();
}

// The state tells whether an ACM has gone out: after it the answer is an ANM, before it a single
// CON serves as both. The CON therefore needs the direction and echo control steps that SendACM
// would have done.
void S::SetupResp() {
    if (!Received(Rule(kSetupResp)) || HoldUntilContinuity(&S::SetupResp))
        return;
    if (state == WaitForANM) {
        StopIfRunning(isupT37);
        Request(R::ANM);
    } else {
        Circuit().callDirection = ISUPCircuit::kIncomingCall;
        LocalCPCIBackwardECDControl();
        Request(R::CON);
    }
    SetState(Answered);
}

void S::REL() {
    if (!Received(Rule(kREL)))
        return;
    if (state == Idle) {
        Request(R::RLC);  // a REL for a circuit with no call is answered all the same
        return;
    }
    // The continuity wait is left inside the callback, so it is skipped when ReleaseReceived only
    // has to answer crossing RELs with an RLC.
    ReleaseReceived([this] { return LeaveAnyContinuityWait(); });
}

// RLCEndsRelease takes the states that expect an RLC. In a call it is out of place: in "ICC
// Answered", for instance, the application side hears that the call is cleared, and a REL goes to
// the network.
void S::RLC() {
    if (!Received(Rule(kRLC)))
        return;
    if (RLCEndsRelease())
        return;
    switch (state) {
        case Idle:
            Discard();
            return;
        case WaitForContinuity:
            Indicate(I::ClearedTowardsNetwork);
            if (!LeaveContinuityWait())
                return;
            break;
        default:
            Indicate(I::ClearedTowardsNetwork);
            break;
    }
    ReleaseTowardsNetwork();
}

// "Wait For ICC Release Complete" is absent from the rule, since there the application side owes a
// release response, not a new request.
void S::ReleaseReq() {
    if (!Received(Rule(kReleaseReq)))
        return;
    ReleaseRequested([this] { return LeaveAnyContinuityWait(); });
}

// Before the answer a SUS is handled as an unexpected message, which checks its own rule and so
// writes a second "received" line. A repeated SUS in "ICC Suspended" is indicated again without a
// state change.
void S::SUS() {
    if (!Received(Rule(kSUS)))
        return;
    if (state == WaitForACM || state == WaitForANM) {
        UnexpectedMsg();
        return;
    }
    Indicate(I::SuspendedIncoming);
    SetState(Suspended);
}

void S::RES() {
    if (!Received(Rule(kRES)))
        return;
    Indicate(I::ResumedIncoming);
    SetState(Answered);
}

// An idle circuit is just reset, as there is no call to report. During set-up the continuity check
// and T8 are ended first, then the application side is told before the circuit is released.
void S::UnexpectedMsg() {
    if (!Received(Rule(kUnexpectedMsg)))
        return;
    if (state == Idle) {
        CSC().crs.Reset();
        return;
    }
    if (!LeaveAnyContinuityWait())
        return;
    Indicate(I::Unexpected);
    CSC().crs.Reset();
    ReleaseCircuit();
}

// Calls the guard alone, not LeaveContinuityWait, because T8 has just run out and needs no
// stopping.
void S::T8Expired() {
    if (!Received(Rule(kT8Expired)) || !ContinuityGuard())
        return;
    Indicate(I::ClearedTowardsNetwork);
    ReleaseTowardsNetwork();
}

void S::T37Expired() {
    if (!Received(Rule(kT37Expired)))
        return;
    if (state == WaitForACM)
        Circuit().callDirection = ISUPCircuit::kIncomingCall;
    else
        SetState(Answered);
}

// A local reset of an idle circuit ends before the "received" line, while one from the far end
// must still be acknowledged. In "Wait For RLC" the received reset takes the place of the awaited
// RLC, so the application side hears that the release is complete.
void S::Reset(IsupOrigin origin) {
    if (!CallResetOrigin(origin))
        return;
    const bool received = ResetFromFarEnd(origin);
    if (state == Idle && !received)
        return;  // nothing to reset, no line
    if (!Received(Rule(kReset)))
        return;
    switch (state) {
        case Idle:
            CompleteReset(origin);
            return;
        case WaitForRLC:
            // A local reset releases without telling the application side.
            if (received)
                CompleteReset(origin);
            StopReleaseTimers();
            if (received)
                Indicate(I::ReleaseComplete);
            ReleaseCircuit();
            return;
        case WaitForReleaseComplete:
            ResetInReleaseComplete(origin);
            return;
        case WaitForContinuity:
            if (!LeaveContinuityWait())
                return;
            break;
        default:
            break;
    }
    ResetDuringCall(origin);
}

// Past "Wait For ACM" the rule skips the event, so the call goes on and no invalid-state line is
// written.
void S::Blocking() {
    if (!Received(Rule(kBlocking)))
        return;
    if (state == WaitForContinuity) {
        Indicate(I::LocalRelease);
        if (!LeaveContinuityWait())
            return;
    } else {
        Indicate(I::BlockedInSetup);
    }
    ReleaseCircuit();
}

// The indication depends on how far the call got: LocalRelease before the answer, Released after
// it. Once a release is under way none is sent; in "Wait For RLC" the release timers are stopped
// so that they do not expire on an idle circuit.
void S::Release() {
    if (!Received(Rule(kRelease)))
        return;
    switch (state) {
        case WaitForContinuity:
            Indicate(I::LocalRelease);
            if (!LeaveContinuityWait())
                return;
            break;
        case WaitForACM:
        case WaitForANM:
            Indicate(I::LocalRelease);
            break;
        case Answered:
        case Suspended:
            Indicate(I::Released);
            break;
        case WaitForRLC:
            StopReleaseTimers();
            break;
        default:
            break;
    }
    ReleaseCircuit();
}
