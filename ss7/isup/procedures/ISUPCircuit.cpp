#include "ss7/isup/ISUPCircuit.h"

#include <string>

#include "ss7/KQuery.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/Isup.h"

namespace {

ISUPRoutingLabel LabelOf(const ISUPCircuitGroup* group) {
    if (!group)
        return {};
    return {group->destinationPointCode.ToIsup(), group->originPointCode.ToIsup(), 0};
}

constexpr int kIncomingStatus = 5;
constexpr int kOutgoingStatus = 3;
constexpr int kLocallyBlocked = 0x46;
constexpr int kRemotelyBlocked = 0x16;

}  // namespace

ISUPCircuit::ISUPCircuit(ISUPCircuitGroup* group, uint32_t id, uint16_t cic)
    : id(id), cic(cic), groupLabel(LabelOf(group)), group(group) {
    timers = std::make_unique<Isup>(*this);
    supervision = std::make_unique<CircuitSupervisionControl>(*this, *timers);
    callProcessing = std::make_unique<CallProcessingControl>(*this);
    if (group && !group->CanUse(this))
        supervision->hlb.SetState(HardwareFailureOrientedLocallyBlocking::LocallyBlocked);
}

ISUPCircuit::ISUPCircuit(uint32_t id, uint16_t cic, const ISUPRoutingLabel& groupLabel)
    : id(id), cic(cic), groupLabel(groupLabel) {}

ISUPCircuit::~ISUPCircuit() {
    timers.reset();
    supervision.reset();
    callProcessing.reset();
    currentMessage.reset();
}

void ISUPCircuit::SetCurrentMessage(std::unique_ptr<ISUPMessage> message) {
    currentMessage = std::move(message);
}

void ISUPCircuit::DeleteCurrentMessage() {
    currentMessage.reset();
}

std::unique_ptr<ISUPMessage> ISUPCircuit::TakeCurrentMessage() {
    return std::move(currentMessage);
}

bool ISUPCircuit::ReceiveMessage(SS7Message type, RxProtocolMsg& rx) {
    if (!ISUPMessage::IsValid(uint32_t(type))) {
        ISUPMessageLog().Notice("Error receiving message: MsgId=%X (%s)", unsigned(type),
                                SS7MessageName(type));
        return false;
    }
    auto message = std::make_unique<ISUPMessage>(type, *this);
    if (!message->Decode(rx))
        return false;
    currentMessage = std::move(message);
    return true;
}

bool ISUPCircuit::TransmitMessage(const ISUPMessage* message) {
    if (!message)
        return false;
    if (!ISUPMessage::IsValid(uint32_t(message->GetType()))) {
        ISUPMessageLog().Notice("Error transmitting message: MsgId=%X (%s)",
                                unsigned(message->GetType()), SS7MessageName(message->GetType()));
        return false;
    }
    if (!group)
        return false;
    TxProtocolMsg tx;
    message->Encode(tx);
    return TransmitEncoded(tx);
}

bool ISUPCircuit::TransmitEncoded(const TxProtocolMsg& tx) {
    if (!group)
        return false;
    group->Manager().TransferRequest(tx);
    return true;
}

void ISUPCircuit::SendREL(uint8_t cause) {
    if (!group)
        return;
    ISUPMessage release(SS7Message::REL, *this);
    auto indicators = std::make_unique<ISUPCauseInd>();
    indicators->causeValue = cause;
    release.AddParameter(std::move(indicators));
    group->Manager().SendMessage(SS7_MODULE_ISUP, id, &release);
}

void ISUPCircuit::Clean() {
    seizureMark = true;
    callDirection = kNoCall;
    natureOfConnection = ISUPNatureOfConnectionInd();
    if (!callProcessing)
        return;
    callProcessing->incoming->state = KCallProcedure::Idle;
    callProcessing->outgoing->state = KCallProcedure::Idle;
    callProcessing->segmentationIncoming->state = KCallProcedure::Idle;
    callProcessing->segmentationOutgoing->state = KCallProcedure::Idle;
    callProcessing->continuityIncoming->state = KCallProcedure::Idle;
    callProcessing->continuityOutgoing->state = KCallProcedure::Idle;
}

int ISUPCircuit::CallStatus() const {
    if (!callProcessing)
        return 0;
    if (callProcessing->incoming->state != KCallProcedure::Idle)
        return kIncomingStatus;
    if (callProcessing->outgoing->state != KCallProcedure::Idle)
        return kOutgoingStatus;
    return 0;
}

int ISUPCircuit::GetStatus() const {
    int status = CallStatus();
    if (!supervision)
        return status;
    if (supervision->IsLocallyBlocked())
        status |= kLocallyBlocked;
    if (supervision->IsRemotelyBlocked())
        status |= kRemotelyBlocked;
    return status;
}

int ISUPCircuit::QueryCircuit(const char* query, char* out, unsigned size) const {
    const std::string key = query::KQuery(query ? query : "").head;
    if (key.empty())
        return 1;
    if (key == "cid")
        return query::Answer(out, size, std::to_string(id));
    if (key == "callStatus") {
        // The call is named from the call bits alone: the blocking bits
        // overlap them (0x46 and 0x16 both hold the incoming bit 4).
        const int call = CallStatus();
        const int s = GetStatus();
        std::string text = call == kIncomingStatus   ? "Incoming call"
                           : call == kOutgoingStatus ? "Outgoing call"
                                                     : "Free";
        if ((s & kLocallyBlocked) == kLocallyBlocked)
            text += ", Incoming lock";
        if ((s & kRemotelyBlocked) == kRemotelyBlocked)
            text += ", Outgoing lock";
        return query::Answer(out, size, text);
    }
    for (uint32_t t = 0; t < isup_timer_count; ++t)
        if (key == GetStringIsupTimer(t))
            return timers ? query::Answer(out, size,
                                          std::to_string(timers->TimerValues(tagIsupTimer(t))))
                          : 1;
    return 1;
}
