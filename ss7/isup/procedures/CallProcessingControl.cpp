#include "ss7/isup/procedures/CallProcessingControl.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/ISUPOverrideParam.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CircuitGroupProcedures.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/MessageDistributionControl.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"

const char* KCallProcedure::SttToStr(int value) const {
    return names && value >= 0 && value < count ? names[value] : "";
}

bool KCallProcedure::Received(const char* event, std::initializer_list<int> states) const {
    return Received(KEventRule{event, InStates(states)});
}

bool KCallProcedure::Received(const KEventRule& rule) const {
    return GuardEvent(rule, Circuit().GetId(), state, SttToStr(state));
}

void KCallProcedure::Skipped(const char* event) const {
    ReceivedLine(Circuit().GetId(), event, SttToStr(state));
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

void KCallProcedure::Request(IsupRequest code) const {
    if (MessageSendingControl* sending = owner->Sending())
        sending->CallControlMessage(IsupCode(code), &Circuit());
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

void KCallProcessing::ReleaseTowardsNetwork() {
    Request(IsupRequest::REL);
    GetIsup().StartTimer(isupT5);
    GetIsup().StartTimer(isupT1);
    SetState(WaitForRLC);
}

void KCallProcessing::ReleaseCircuit() {
    // The state line first: cleaning the circuit sets every state silently.
    SetState(Idle);
    Request(IsupRequest::ReleaseCircuit);
}

namespace {

using P = KCallProcessing;

// The events that both sides take in the same states.
constexpr KEventRule kSGM{"SGM", kAnyState};
constexpr KEventRule kReleaseResp{
    "ReleaseResp",
    InStates({P::WaitForReleaseComplete, P::WaitForResetComplete, P::WaitForGroupResetComplete})};
constexpr KEventRule kT1Expired{"T1Expired", InStates({P::WaitForRLC})};
constexpr KEventRule kT5Expired{"T5Expired", InStates({P::WaitForRLC})};

}  // namespace

void KCallProcessing::Indicate(IsupIndication code) const {
    switch (code) {
        case IsupIndication::BlockedInSetup:
        case IsupIndication::ResetAfterT5:
        case IsupIndication::ResumedIncoming:
        case IsupIndication::SuspendedIncoming:
            KCallProcedure::Indicate(IsupCode(code));
            return;
        default:
            break;
    }
    if (side == kOutgoingSide)
        owner->segmentationOutgoing->ReceivedPrimitive(side, IsupCode(code));
    else
        owner->segmentationIncoming->ReceivedPrimitive(side, IsupCode(code));
}

void KCallProcessing::SGM() {
    Received(kSGM);
    Indicate(IsupIndication::Segment);
}

void KCallProcessing::ReleaseResp() {
    if (!Received(kReleaseResp))
        return;
    if (state != WaitForReleaseComplete) {
        ResetResp();
        return;
    }
    Request(IsupRequest::RLC);
    ReleaseCircuit();
}

bool KCallProcessing::RLCEndsRelease() {
    switch (state) {
        case WaitForRLC:
            Indicate(IsupIndication::ReleaseComplete);
            StopReleaseTimers();
            ReleaseCircuit();
            return true;
        case WaitForResetComplete:
        case WaitForGroupResetComplete:
            ResetResp();
            return true;
        default:
            return false;
    }
}

void KCallProcessing::ResetResp() {
    ResetComplete(state == WaitForGroupResetComplete);
    ReleaseCircuit();
}

void KCallProcessing::T1Expired() {
    if (!Received(kT1Expired))
        return;
    if (GetIsup().ExpiresWithLongTimer(isupT1))
        return;
    Request(IsupRequest::REL);
    GetIsup().StartTimer(isupT1);
}

void KCallProcessing::T5Expired() {
    if (!Received(kT5Expired))
        return;
    GetIsup().StopTimer(isupT1);
    CSC().crs.ResetAfterT5Expired();
    Indicate(IsupIndication::ResetAfterT5);
    ReleaseCircuit();
}

void KCallProcessing::RepeatRelease() {
    Request(IsupRequest::REL);
    if (!GetIsup().IsRunning(isupT5))
        GetIsup().StartTimer(isupT5);
    StopIfRunning(isupT1);
    GetIsup().StartTimer(isupT1);
}

void KCallProcessing::StopReleaseTimers() const {
    GetIsup().StopTimer(isupT5);
    GetIsup().StopTimer(isupT1);
}

bool KCallProcessing::CallResetOrigin(IsupOrigin origin) {
    return ResetFromFarEnd(origin) || origin == IsupOrigin::ResetSending ||
           origin == IsupOrigin::GroupResetSending;
}

bool KCallProcessing::ResetFromFarEnd(IsupOrigin origin) {
    return origin == IsupOrigin::ResetReceived || origin == IsupOrigin::GroupResetReceived;
}

void KCallProcessing::CompleteReset(IsupOrigin origin) const {
    ResetComplete(origin == IsupOrigin::GroupResetReceived);
}

void KCallProcessing::ResetInReleaseComplete(IsupOrigin origin) {
    if (ResetFromFarEnd(origin)) {
        CompleteReset(origin);
        Indicate(IsupIndication::Reset);
    }
    ReleaseCircuit();
}

void KCallProcessing::ResetDuringCall(IsupOrigin origin) {
    if (!ResetFromFarEnd(origin)) {
        ReleaseCircuit();
        return;
    }
    Indicate(IsupIndication::Reset);
    SetState(origin == IsupOrigin::ResetReceived ? WaitForResetComplete
                                                 : WaitForGroupResetComplete);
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

namespace {

constexpr uint8_t Octet(SS7Parameter code) {
    return static_cast<uint8_t>(code);
}

// The parameter of type T that the message would send, taken out of it: an
// application's raw octets for it win over the record, as they do when the
// message is encoded.
template <class T>
std::unique_ptr<T> TakeOut(ISUPMessage& message) {
    std::unique_ptr<T> taken;
    if (const T* record = message.Get<T>())
        taken = std::make_unique<T>(*record);
    message.RemoveParameter(T::kCode);
    ISUPOverrideParam overrides(message.GetOverrideText().c_str());
    if (overrides.ParameterExists(Octet(T::kCode))) {
        taken = std::make_unique<T>();
        taken->content = overrides.GetValue(Octet(T::kCode));
        message.SetOverrideText(overrides.Text().c_str());
    }
    return taken;
}

// Sets the simple segmentation indicator of the optional call indicators
// of type T: in the application's raw octets for them when there are some
// (bit C of their only octet), else in the record, which is added when the
// message has none, since the receiver waits for a segment only when told.
template <class T>
void AnnounceSegment(ISUPMessage& message) {
    constexpr uint8_t kSimpleSegmentationBit = 0x04;
    ISUPOverrideParam overrides(message.GetOverrideText().c_str());
    if (overrides.ParameterExists(Octet(T::kCode))) {
        ISUPOverrideParam::Octets octets = overrides.GetValue(Octet(T::kCode));
        if (octets.empty())
            octets.push_back(0);
        octets[0] |= kSimpleSegmentationBit;
        overrides.SetValue(Octet(T::kCode), std::move(octets));
        message.SetOverrideText(overrides.Text().c_str());
        return;
    }
    T* indicators = message.Get<T>();
    if (!indicators) {
        message.AddParameter(std::make_unique<T>());
        indicators = message.Get<T>();
    }
    indicators->simpleSegmentation = 1;
}

bool Segmentable(SS7Message type) {
    switch (type) {
        case SS7Message::IAM:
        case SS7Message::ACM:
        case SS7Message::CON:
        case SS7Message::ANM:
        case SS7Message::CPG:
        case SS7Message::SGM:
            return true;
        default:
            return false;
    }
}

// A call message encoded without the bound of one signal unit; empty for
// another type and for a message that cannot be encoded (refused, and
// reported, when it is sent).
std::optional<TxProtocolMsg> Measured(const ISUPMessage& message) {
    if (!Segmentable(message.GetType()))
        return std::nullopt;
    TxProtocolMsg tx = TxProtocolMsg::Measuring();
    try {
        message.Encode(tx);
    } catch (const KBaseException&) {
        return std::nullopt;
    }
    return tx;
}

unsigned SifOf(const TxProtocolMsg& tx) {
    return ISUPRoutingLabel::kOctets + tx.SifLength();
}

}  // namespace

unsigned CallProcessingControl::GetSIF(const ISUPMessage& message) {
    const std::optional<TxProtocolMsg> tx = Measured(message);
    return tx ? SifOf(*tx) : 0;
}

std::optional<TxProtocolMsg> CallProcessingControl::SegmentMessage() {
    constexpr unsigned kLongest = TxProtocolMsg::kLongestSif;
    segmentMessage.reset();
    ISUPMessage* current = circuit.GetCurrentMessage();
    if (!current)
        return std::nullopt;
    std::optional<TxProtocolMsg> encoded = Measured(*current);
    if (!encoded || SifOf(*encoded) <= kLongest)
        return encoded;
    // The announcement first: the octets it may add count when deciding
    // what must move.
    if (current->GetType() == SS7Message::IAM)
        AnnounceSegment<ISUPOptionalForwardCallInd>(*current);
    else
        AnnounceSegment<ISUPOptionalBackwardCallInd>(*current);
    auto userToUser = TakeOut<ISUPUserToUserInf>(*current);
    std::unique_ptr<ISUPAccessTransport> accessTransport;
    encoded = Measured(*current);
    if (encoded && SifOf(*encoded) > kLongest) {
        accessTransport = TakeOut<ISUPAccessTransport>(*current);
        encoded.reset();
    }
    segmentMessage = std::make_unique<ISUPMessage>(SS7Message::SGM, circuit);
    segmentMessage->AddParameter(std::move(userToUser));
    segmentMessage->AddParameter(std::move(accessTransport));
    segmentMessage->AddParameter(std::make_unique<ISUPEndOfOptionalParametersInd>());
    if (GetSIF(*segmentMessage) > kLongest)
        segmentMessage->RemoveParameter(SS7Parameter::UserToUserInformation);
    return encoded;
}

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
