#include "ss7/isup/procedures/CallProcessingControl.h"

#include <algorithm>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CircuitGroupProcedures.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/MessageDistributionControl.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"

namespace {

constexpr int kRequestREL = 34;
constexpr int kRequestReleaseCircuit = 28;
constexpr int kWaitForRLC = 6;  // the same number on both sides

}  // namespace

const char* KCallProcedure::SttToStr(int value) const {
    return names && value >= 0 && value < count ? names[value] : "";
}

bool KCallProcedure::Received(const char* event, std::initializer_list<int> states) const {
    const unsigned id = Circuit().GetId();
    Isup::StateLogger().Trace("0x%02x | %s received: State(%s)", id, event, SttToStr(state));
    if (std::find(states.begin(), states.end(), state) != states.end())
        return true;
    Isup::StateLogger().Trace("0x%02x | %s received in invalid state(%s)", id, event,
                              SttToStr(state));
    return false;
}

void KCallProcedure::SetState(int next) {
    if (next == state)
        return;
    Isup::StateLogger().Trace("0x%02x | %s = %s -> %s", Circuit().GetId(), "SetState",
                              SttToStr(state), SttToStr(next));
    state = next;
}

ISUPCircuit& KCallProcedure::Circuit() const {
    return owner->GetCircuit();
}

Isup& KCallProcedure::GetIsup() const {
    return *owner->GetIsup();
}

CircuitSupervisionControl& KCallProcedure::CSC() const {
    return *owner->GetCSC();
}

void KCallProcedure::Request(int code) const {
    if (MessageSendingControl* sending = owner->Sending())
        sending->CallControlMessage(code, &Circuit());
}

void KCallProcedure::Indicate(int code) const {
    if (MessageSendingControl* sending = owner->Sending())
        sending->SendToCC(code, &Circuit());
}

void KCallProcedure::StopIfRunning(tagIsupTimer timer) const {
    // An expiry still in the queue counts as running: stopping it drops it.
    if (GetIsup().IsRunning(timer) || GetIsup().ExpiryPending(timer))
        GetIsup().StopTimer(timer);
}

void KCallProcedure::Discard() const {
    if (ISUPCircuitGroup* group = Circuit().GetGroup())
        group->Manager().GetSPRC().MDC().DiscardMsg();
}

void KCallProcedure::ResetComplete(bool group) const {
    if (group)
        CircuitGroupResetReception::CallResetComplete(Circuit());
    else
        CSC().crr.ResetComplete();
}

void KCallProcedure::ReleaseTowardsNetwork() {
    Request(kRequestREL);
    GetIsup().StartTimer(isupT5);
    GetIsup().StartTimer(isupT1);
    SetState(kWaitForRLC);
}

void KCallProcedure::ReleaseCircuit() {
    // The state line first: cleaning the circuit sets every state silently.
    SetState(Idle);
    Request(kRequestReleaseCircuit);
}

CallProcessingControl::CallProcessingControl(ISUPCircuit& circuit)
    : incoming(std::make_unique<CallProcessingControlIncoming>(*this)),
      outgoing(std::make_unique<CallProcessingControlOutgoing>(*this)),
      segmentationIncoming(std::make_unique<SimpleSegmentationControlIncoming>(*this)),
      segmentationOutgoing(std::make_unique<SimpleSegmentationControlOutgoing>(*this)),
      continuityIncoming(std::make_unique<ContinuityCheckIncoming>(*this)),
      continuityOutgoing(std::make_unique<ContinuityCheckOutgoing>(*this)),
      circuit(circuit) {}

CallProcessingControl::~CallProcessingControl() = default;

bool CallProcessingControl::IsSSISet() const {
    const ISUPMessage* current = circuit.GetCurrentMessage();
    if (!current)
        return false;
    if (const auto* backward = current->Get<ISUPOptionalBackwardCallInd>())
        return backward->simpleSegmentation != 0;
    const auto* forward = current->Get<ISUPOptionalForwardCallInd>();
    return forward && forward->simpleSegmentation != 0;
}

namespace {

std::unique_ptr<ISUPMessage> CopyOf(const ISUPMessage* message, ISUPCircuit& circuit) {
    if (!message)
        return nullptr;
    auto copy = std::make_unique<ISUPMessage>(message->GetType(), circuit);
    copy->CopyParameters(message);
    return copy;
}

template <class T>
void MergeInto(ISUPMessage& saved, const ISUPMessage& segment) {
    if (const T* parameter = segment.Get<T>()) {
        saved.RemoveParameter(T::kCode);
        saved.AddParameter(std::make_unique<T>(*parameter));
    }
}

}  // namespace

void CallProcessingControl::SaveTheReceivedPrimitive() {
    savedMessage = CopyOf(circuit.GetCurrentMessage(), circuit);
}

void CallProcessingControl::SaveTheContinuityReportInd() {
    savedContinuityReport = CopyOf(circuit.GetCurrentMessage(), circuit);
}

void CallProcessingControl::DiscardSavedMsg() {
    savedMessage.reset();
}

void CallProcessingControl::Assemble() {
    const ISUPMessage* segment = circuit.GetCurrentMessage();
    if (!savedMessage || !segment)
        return;
    MergeInto<ISUPUserToUserInf>(*savedMessage, *segment);
    MergeInto<ISUPAccessTransport>(*savedMessage, *segment);
}

Isup* CallProcessingControl::GetIsup() const {
    return circuit.GetTimers();
}

CircuitSupervisionControl* CallProcessingControl::GetCSC() const {
    return circuit.GetCSC();
}

int CallProcessingControl::GetCCH() const {
    return circuit.natureOfConnection.continuityCheck;
}

MessageSendingControl* CallProcessingControl::Sending() const {
    ISUPCircuitGroup* group = circuit.GetGroup();
    return group ? &group->Manager().GetSPRC().MSDC() : nullptr;
}
