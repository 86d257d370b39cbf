#include "ss7/isup/procedures/ContinuityCheck.h"

#include <iterator>

#include "ss7/isup/procedures/KIsupCodes.h"

namespace {

const char* const kOutgoingStates[] = {"Idle", "Wait For Backward Check Tone",
                                       "Wait For Tone Disappearance"};
const char* const kIncomingStates[] = {"Idle", "Wait"};

// ContinuityCheckOutgoing: the states that take each event.
using Cco = ContinuityCheckOutgoing;
constexpr KEventRule kCcoStart{"Start", InStates({Cco::Idle})};
constexpr KEventRule kCcoStop{
    "Stop", InStates({Cco::WaitForBackwardCheckTone, Cco::WaitForToneDisappearance})};
constexpr KEventRule kCcoT24Expired{"T24Expired", InStates({Cco::WaitForBackwardCheckTone})};
constexpr KEventRule kCcoBackwardCheckTone{"BackwardCheckTone",
                                           InStates({Cco::WaitForBackwardCheckTone})};
constexpr KEventRule kCcoToneDisappearance{"ToneDisappearance",
                                           InStates({Cco::WaitForToneDisappearance})};

// ContinuityCheckIncoming: the states that take each event.
using Cci = ContinuityCheckIncoming;
constexpr KEventRule kCciStart{"Start", InStates({Cci::Idle})};
constexpr KEventRule kCciStop{"Stop", InStates({Cci::Wait})};

}  // namespace

ContinuityCheckOutgoing::ContinuityCheckOutgoing(CallProcessingControl& owner)
    : KCallProcedure(owner, kOutgoingStates, int(std::size(kOutgoingStates))) {}

void ContinuityCheckOutgoing::Start() {
    if (!Received(kCcoStart))
        return;  // a running check is not started again
    Request(IsupRequest::ConnectTransceiver);
    GetIsup().StartTimer(isupT24);
    SetState(WaitForBackwardCheckTone);
}

void ContinuityCheckOutgoing::Stop() {
    if (!Received(kCcoStop))
        return;
    GetIsup().StopTimer(isupT24);
    Request(IsupRequest::DisconnectTestEquipment);
    SetState(Idle);
}

void ContinuityCheckOutgoing::T24Expired() {
    if (!Received(kCcoT24Expired))
        return;
    // The state line first: the failure releases the circuit, which sets
    // every call procedure to Idle without a line.
    SetState(Idle);
    Request(IsupRequest::DisconnectTestEquipment);
    owner->outgoing->Failure();
}

void ContinuityCheckOutgoing::BackwardCheckTone() {
    if (!Received(kCcoBackwardCheckTone))
        return;
    GetIsup().StopTimer(isupT24);
    // The tone that came back must also go once ours stops (Q.724 7.4),
    // or the loop was not ours.
    Request(IsupRequest::StopCheckTone);
    SetState(WaitForToneDisappearance);
}

void ContinuityCheckOutgoing::ToneDisappearance() {
    if (!Received(kCcoToneDisappearance))
        return;
    SetState(Idle);
    Request(IsupRequest::DisconnectTestEquipment);
    owner->outgoing->Successful();
}

ContinuityCheckIncoming::ContinuityCheckIncoming(CallProcessingControl& owner)
    : KCallProcedure(owner, kIncomingStates, int(std::size(kIncomingStates))) {}

void ContinuityCheckIncoming::Start() {
    if (!Received(kCciStart))
        return;
    Request(IsupRequest::ConnectLoop);
    SetState(Wait);
}

void ContinuityCheckIncoming::Stop() {
    if (!Received(kCciStop))
        return;
    Request(IsupRequest::DisconnectTestEquipment);
    SetState(Idle);
}
