#include "ss7/isup/procedures/MessageSendingControl.h"

#include <memory>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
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

struct RequestRow {
    int code;
    SS7Message type;
    Otherwise otherwise;
};

// Request codes of Send that transmit a message.
constexpr RequestRow kRequests[] = {
    {1, T::ACM, Otherwise::Nothing},
    {2, T::ANM, Otherwise::Nothing},
    {3, T::BLA, Otherwise::Built},
    {4, T::BLO, Otherwise::Built},
    {6, T::CCR, Otherwise::Built},
    {9, T::CFN, Otherwise::BuiltCause},
    {10, T::CGB, Otherwise::Group},
    {11, T::CGBA, Otherwise::Nothing},
    {12, T::CGU, Otherwise::Group},
    {13, T::CGUA, Otherwise::Nothing},
    {14, T::CON, Otherwise::BuiltBackward},
    {17, T::COT, Otherwise::BuiltCheckFailed},
    {18, T::COT, Otherwise::BuiltCheckFailed},
    {19, T::COT, Otherwise::BuiltCheckSucceeded},
    {20, T::CPG, Otherwise::Nothing},
    {21, T::CQM, Otherwise::Nothing},
    {22, T::CQR, Otherwise::Nothing},
    {24, T::FOT, Otherwise::Built},
    {25, T::GRA, Otherwise::Nothing},
    {26, T::GRS, Otherwise::Group},
    {27, T::IAM, Otherwise::Nothing},
    {34, T::REL, Otherwise::BuiltCause},
    {35, T::RES, Otherwise::Nothing},
    {36, T::RLC, Otherwise::Built},
    {37, T::RSC, Otherwise::Built},
    {39, T::SAM, Otherwise::Nothing},
    {41, T::SUS, Otherwise::Nothing},
    {42, T::UBA, Otherwise::Built},
    {43, T::UBL, Otherwise::Built},
};
constexpr int kReleaseCircuit = 28;
constexpr int kMarkSeized = 38;
constexpr int kSendSegment = 40;

struct IndicationRow {
    int code;
    SS7Message first;
    SS7Message second;  // the same as first when one type serves
    bool built;         // else nothing: a built message of the first type
};

// Indication codes of SendToCC.
constexpr IndicationRow kIndications[] = {
    {1, T::ACM, T::CPG, false},  {6, T::ACM, T::CPG, false},  {3, T::RLC, T::RLC, true},
    {15, T::RLC, T::RLC, true},  {11, T::ACM, T::ACM, false}, {16, T::REL, T::REL, true},
    {18, T::RSC, T::RSC, true},  {20, T::ANM, T::CON, false}, {21, T::IAM, T::IAM, false},
    {28, T::BLA, T::CGBA, false}, {29, T::BLO, T::CGB, true}, {35, T::GRA, T::RLC, false},
    {39, T::GRS, T::RSC, false}, {43, T::UBA, T::CGUA, false}, {44, T::UBL, T::CGU, true},
};

template <class Row, size_t N>
const Row* Find(const Row (&rows)[N], int code) {
    for (const Row& row : rows)
        if (row.code == code)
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
        // at once the segment that it announces.
        CallProcessingControl* cpc = circuit->GetCPC();
        if (cpc)
            cpc->SegmentMessage();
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
