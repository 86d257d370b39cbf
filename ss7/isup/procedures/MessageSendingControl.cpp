#include "ss7/isup/procedures/MessageSendingControl.h"

#include <memory>
#include <optional>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/TxProtocolMsg.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/Isup.h"

namespace {

using T = SS7Message;

// What a request does when the current message is not of its type.
enum class Otherwise {
    Nothing,
    Built,                // the type with no parameters
    BuiltCause,           // with cause indicators, all fields 0
    BuiltBackward,        // with backward call indicators, all fields 0
    BuiltCheckFailed,     // with continuity indicators 0
    BuiltCheckSucceeded,  // with continuity indicators 1
    Group,                // the group's own message from its first circuit
};

using R = IsupRequest;
using I = IsupIndication;

struct RequestRow {
    IsupRequest code;
    SS7Message type;
    Otherwise otherwise;
};

// Request codes of Send that transmit a message.
constexpr RequestRow kRequests[] = {
    {R::ACM, T::ACM, Otherwise::Nothing},
    {R::ANM, T::ANM, Otherwise::Nothing},
    {R::BLA, T::BLA, Otherwise::Built},
    {R::BLO, T::BLO, Otherwise::Built},
    {R::CCR, T::CCR, Otherwise::Built},
    {R::CFN, T::CFN, Otherwise::BuiltCause},
    {R::CGB, T::CGB, Otherwise::Group},
    {R::CGBA, T::CGBA, Otherwise::Nothing},
    {R::CGU, T::CGU, Otherwise::Group},
    {R::CGUA, T::CGUA, Otherwise::Nothing},
    {R::CON, T::CON, Otherwise::BuiltBackward},
    {R::COTFailedRecheck, T::COT, Otherwise::BuiltCheckFailed},
    {R::COTFailed, T::COT, Otherwise::BuiltCheckFailed},
    {R::COTSucceeded, T::COT, Otherwise::BuiltCheckSucceeded},
    {R::CPG, T::CPG, Otherwise::Nothing},
    {R::CQM, T::CQM, Otherwise::Nothing},
    {R::CQR, T::CQR, Otherwise::Nothing},
    {R::FOT, T::FOT, Otherwise::Built},
    {R::GRA, T::GRA, Otherwise::Nothing},
    {R::GRS, T::GRS, Otherwise::Group},
    {R::IAM, T::IAM, Otherwise::Nothing},
    {R::REL, T::REL, Otherwise::BuiltCause},
    {R::RES, T::RES, Otherwise::Nothing},
    {R::RLC, T::RLC, Otherwise::Built},
    {R::RSC, T::RSC, Otherwise::Built},
    {R::SAM, T::SAM, Otherwise::Nothing},
    {R::SUS, T::SUS, Otherwise::Nothing},
    {R::UBA, T::UBA, Otherwise::Built},
    {R::UBL, T::UBL, Otherwise::Built},
};
constexpr int kReleaseCircuit = IsupCode(R::ReleaseCircuit);
constexpr int kMarkSeized = IsupCode(R::MarkSeized);
constexpr int kSendSegment = IsupCode(R::SendSegment);

struct IndicationRow {
    IsupIndication code;
    SS7Message first;
    SS7Message second;  // the same as first when one type serves
    bool built;         // else nothing: a built message of the first type
};

// Indication codes of SendToCC.
constexpr IndicationRow kIndications[] = {
    {I::Alerting, T::ACM, T::CPG, false},
    {I::InbandInformation, T::ACM, T::CPG, false},
    {I::LocalRelease, T::RLC, T::RLC, true},
    {I::ReleaseComplete, T::RLC, T::RLC, true},
    {I::AddressComplete, T::ACM, T::ACM, false},
    {I::Released, T::REL, T::REL, true},
    {I::Reset, T::RSC, T::RSC, true},
    {I::Answered, T::ANM, T::CON, false},
    {I::IAMAccepted, T::IAM, T::IAM, false},
    {I::BlockingAcknowledged, T::BLA, T::CGBA, false},
    {I::Blocking, T::BLO, T::CGB, true},
    {I::ResetAcknowledged, T::GRA, T::RLC, false},
    {I::ResetStarted, T::GRS, T::RSC, false},
    {I::UnblockingAcknowledged, T::UBA, T::CGUA, false},
    {I::Unblocking, T::UBL, T::CGU, true},
};

// The recheck's notices share numbers with indications of other meanings;
// none of those numbers may come to deliver something.
constexpr bool DeliversNothing(IsupRecheckIndication notice) {
    for (const IndicationRow& row : kIndications)
        if (IsupCode(row.code) == IsupCode(notice))
            return false;
    return true;
}
static_assert([] {
    for (const auto& notice : kIsupRecheckIndicationNames)
        if (!DeliversNothing(notice.code))
            return false;
    return true;
}());

template <class Row, size_t N>
const Row* Find(const Row (&rows)[N], int code) {
    for (const Row& row : rows)
        if (IsupCode(row.code) == code)
            return &row;
    return nullptr;
}

std::unique_ptr<ISUPMessage> Build(ISUPCircuit& circuit, SS7Message type, Otherwise otherwise) {
    auto message = std::make_unique<ISUPMessage>(type, circuit);
    switch (otherwise) {
        case Otherwise::BuiltCause:
            message->AddParameter(std::make_unique<ISUPCauseInd>());
            break;
        case Otherwise::BuiltBackward:
            message->AddParameter(std::make_unique<ISUPBackwardCallInd>());
            break;
        case Otherwise::BuiltCheckFailed:
        case Otherwise::BuiltCheckSucceeded: {
            auto continuity = std::make_unique<ISUPContinuityInd>();
            continuity->continuity = otherwise == Otherwise::BuiltCheckSucceeded ? 1 : 0;
            message->AddParameter(std::move(continuity));
            break;
        }
        default:
            break;
    }
    return message;
}

}  // namespace

void MessageSendingControl::Send(int code, ISUPCircuit* circuit) {
    if (!circuit)
        return;
    if (code == kReleaseCircuit) {
        if (Isup* timers = circuit->GetTimers())
            timers->ReleaseCall();
        return;
    }
    if (code == kMarkSeized) {
        circuit->seizureMark = false;
        return;
    }
    if (code == kDisconnectTestEquipment || code == kConnectTransceiver || code == kConnectLoop ||
        code == kStopCheckTone) {
        SetTestEquipment(*circuit, code);
        return;
    }
    if (code == kSendSegment) {
        CallProcessingControl* cpc = circuit->GetCPC();
        if (cpc && cpc->segmentMessage)
            circuit->TransmitMessage(cpc->segmentMessage.get());
        return;
    }
    const RequestRow* row = Find(kRequests, code);
    if (!row)
        return;
    const ISUPMessage* current = circuit->GetCurrentMessage();
    if (current && current->GetType() == row->type) {
        // Too long for one signal unit, it goes in two: the message, then
        // at once the segment that it announces. The check's own encoding
        // goes out when it is the message as sent.
        CallProcessingControl* cpc = circuit->GetCPC();
        std::optional<TxProtocolMsg> encoded;
        if (cpc)
            encoded = cpc->SegmentMessage();
        if (encoded)
            circuit->TransmitEncoded(*encoded);
        else
            circuit->TransmitMessage(current);
        if (cpc && cpc->segmentMessage)
            Send(kSendSegment, circuit);
        return;
    }
    switch (row->otherwise) {
        case Otherwise::Nothing:
            return;
        case Otherwise::Group:
            if (ISUPCircuitGroup* group = circuit->GetGroup())
                group->SendGroupMessage(row->type, 1, 0);
            return;
        default: {
            auto built = Build(*circuit, row->type, row->otherwise);
            circuit->TransmitMessage(built.get());
            return;
        }
    }
}

void MessageSendingControl::SetTestEquipment(ISUPCircuit& circuit, int code) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    uint8_t equipment = SS7_TEST_EQUIPMENT_NONE;
    switch (code) {
        case kConnectTransceiver:
            equipment = SS7_TEST_EQUIPMENT_TRANSCEIVER;
            break;
        case kConnectLoop:
            equipment = SS7_TEST_EQUIPMENT_LOOP;
            break;
        case kStopCheckTone:
            equipment = SS7_TEST_EQUIPMENT_RECEIVER;
            break;
        default:
            break;
    }
    // Request 7 also marks points where nothing was connected: those say
    // nothing to the application side.
    if (equipment == cpc->testEquipment)
        return;
    cpc->testEquipment = equipment;
    manager.SendMessage(SS7_MODULE_APPLICATION, SS7OP_ISUP_TEST_EQUIPMENT, circuit.GetId(),
                        &equipment, sizeof equipment);
}

void MessageSendingControl::SendToCC(int code, ISUPCircuit* circuit) {
    if (!circuit)
        return;
    const IndicationRow* row = Find(kIndications, code);
    if (!row)
        return;
    ISUPMessage* current = circuit->GetCurrentMessage();
    if (current && (current->GetType() == row->first || current->GetType() == row->second)) {
        manager.SendMessage(SS7_MODULE_APPLICATION, circuit->GetId(), current);
        return;
    }
    if (!row->built)
        return;
    ISUPMessage built(row->first, *circuit);
    manager.SendMessage(SS7_MODULE_APPLICATION, circuit->GetId(), &built);
}
