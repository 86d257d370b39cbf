#include "ss7/isup/procedures/MessageDistributionControl.h"

#include <string>

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPCodecLog.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/RxProtocolMsg.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/ISUPMessageDissector.h"
#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/MessageSendingControl.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/mtp3/MTP3Msg.h"
#include "ss7/isup/procedures/KCircuitLog.h"

namespace {

using T = SS7Message;

constexpr uint8_t kMaintenance = 0;
constexpr uint8_t kHardwareFailure = 1;

bool Incoming(const ISUPCircuit& circuit) {
    return circuit.callDirection == ISUPCircuit::kIncomingCall;
}
bool Outgoing(const ISUPCircuit& circuit) {
    return circuit.callDirection == ISUPCircuit::kOutgoingCall;
}

// The circuit group supervision message type indicator of the current
// message; -1 without one.
int TypeIndicator(const ISUPCircuit& circuit) {
    const ISUPMessage* current = circuit.GetCurrentMessage();
    const auto* indicator =
        current ? current->Get<ISUPCircuitGroupSupervisionMsgTypeInd>() : nullptr;
    return indicator ? indicator->typeIndicator : -1;
}

// A COT or REL on a circuit without a call whose recheck reception waits
// for the far end's result.
bool RecheckResult(const ISUPCircuit& circuit) {
    const CircuitSupervisionControl* csc = circuit.GetCSC();
    return csc && circuit.seizureMark && csc->recheckReception.WaitsForResult();
}

// The indication that a passive circuit gives for a message it saw.
int PassiveIndication(SS7Message type) {
    switch (type) {
        case T::ACM:
        case T::CPG:
            return 1;
        case T::RLC:
            return 15;
        case T::REL:
            return 16;
        case T::ANM:
        case T::CON:
            return 20;
        case T::IAM:
            return 21;
        default:
            return 0;
    }
}

using Cpc = CallProcessingControl;
using Csc = CircuitSupervisionControl;
using Icc = CallProcessingControlIncoming;
using Ogc = CallProcessingControlOutgoing;

// The receiver of a call message by the circuit's call direction: the
// outgoing side's operation on an outgoing call, the incoming side's on an
// incoming call and `noCall`, again the incoming side's, on a circuit
// without a call. Null: nothing receives it in that direction.
struct CallRow {
    SS7Message type;
    void (Ogc::*outgoing)();
    void (Icc::*incoming)();
    void (Icc::*noCall)();
};

// Received from the network.
constexpr CallRow kReceivedCall[] = {
    // On an outgoing call an IAM is a dual seizure.
    {T::IAM, &Ogc::IAM, &Icc::IAM, &Icc::IAM},
    {T::SAM, nullptr, &Icc::SAM, nullptr},
    {T::COT, nullptr, &Icc::COT, nullptr},
    {T::FOT, nullptr, &Icc::FOT, nullptr},
    {T::ACM, &Ogc::ACM, &Icc::UnexpectedMsg, &Icc::UnexpectedMsg},
    {T::CON, &Ogc::CON, &Icc::UnexpectedMsg, &Icc::UnexpectedMsg},
    {T::ANM, &Ogc::ANM, &Icc::UnexpectedMsg, &Icc::UnexpectedMsg},
    {T::REL, &Ogc::REL, &Icc::REL, &Icc::REL},
    {T::RLC, &Ogc::RLC, &Icc::RLC, &Icc::RLC},
    {T::SUS, &Ogc::SUS, &Icc::SUS, nullptr},
    {T::RES, &Ogc::RES, &Icc::RES, nullptr},
    {T::SGM, &Ogc::SGM, &Icc::SGM, nullptr},
    {T::CPG, &Ogc::CPG, nullptr, nullptr},
};

// Handed over by the application side (the IAM has a rule of its own).
constexpr CallRow kHandedOverCall[] = {
    {T::SAM, nullptr, &Icc::SAM, nullptr},
    {T::COT, nullptr, &Icc::COT, nullptr},
    {T::FOT, nullptr, &Icc::FOT, nullptr},
    {T::ACM, nullptr, &Icc::ProcReq, nullptr},
    {T::CON, nullptr, &Icc::SetupResp, nullptr},
    {T::ANM, nullptr, &Icc::SetupResp, nullptr},
    {T::CPG, nullptr, &Icc::AlertReq, nullptr},
    {T::REL, &Ogc::ReleaseReq, &Icc::ReleaseReq, nullptr},
    {T::RLC, &Ogc::ReleaseResp, &Icc::ReleaseResp, nullptr},
    {T::SUS, &Ogc::SUS, &Icc::SUS, nullptr},
    {T::RES, &Ogc::RES, &Icc::RES, nullptr},
    {T::SGM, &Ogc::SGM, &Icc::SGM, nullptr},
};

using SupervisionOp = void (*)(Csc&);

// The receiver of a supervision message: `any` whatever the message
// carries; a group message goes by its circuit group supervision message
// type indicator to the hardware failure oriented or the maintenance
// oriented procedure, and to neither for another indicator or none.
struct SupervisionRow {
    SS7Message type;
    SupervisionOp any;
    SupervisionOp hardware = nullptr;
    SupervisionOp maintenance = nullptr;
};

// Received from the network. The RLC comes here only on a circuit without
// a call, where it answers a reset or a recheck.
constexpr SupervisionRow kReceivedSupervision[] = {
    {T::RLC, [](Csc& c) { c.crs.RLC(), c.recheckSending.RLC(); }},
    {T::CCR, [](Csc& c) { c.recheckReception.CCR(), c.recheckSending.CCR(); }},
    {T::RSC, [](Csc& c) { c.crr.RSC(); }},
    {T::BLO, [](Csc& c) { c.blr.BLO(); }},
    {T::UBL, [](Csc& c) { c.blr.UBL(); }},
    {T::BLA, [](Csc& c) { c.bls.BLA(); }},
    {T::UBA, [](Csc& c) { c.bls.UBA(); }},
    {T::GRS, [](Csc& c) { c.cgrr.GRS(); }},
    {T::CGB, nullptr, [](Csc& c) { c.hgbr.CGB(); }, [](Csc& c) { c.mgbr.CGB(); }},
    {T::CGU, nullptr, [](Csc& c) { c.hgbr.CGU(); }, [](Csc& c) { c.mgbr.CGU(); }},
    {T::CGBA, nullptr, [](Csc& c) { c.hgbs.CGBA(); }, [](Csc& c) { c.mgbs.CGBA(); }},
    {T::CGUA, nullptr, [](Csc& c) { c.hgbs.CGUA(); }, [](Csc& c) { c.mgbs.CGUA(); }},
    {T::GRA, [](Csc& c) { c.cgrs.GRA(); }},
    {T::CQM, [](Csc& c) { c.cqr.CQM(); }},
    {T::CQR, [](Csc& c) { c.cqs.CQR(); }},
};

// Handed over by the application side or by the procedures themselves.
constexpr SupervisionRow kHandedOverSupervision[] = {
    {T::RLC, [](Csc& c) { c.crr.ResetComplete(); }},
    {T::CCR,
     [](Csc& c) {
         c.recheckReception.ContinuityRecheckReq(), c.recheckSending.ContinuityRecheckReq();
     }},
    {T::RSC, [](Csc& c) { c.crs.ResetReq(); }},
    {T::BLO, [](Csc& c) { c.bls.BlockingReq(); }},
    {T::UBL, [](Csc& c) { c.bls.UnblockingReq(); }},
    {T::BLA, [](Csc& c) { c.blr.BlockingResp(); }},
    {T::UBA, [](Csc& c) { c.blr.UnblockingResp(); }},
    {T::GRS, [](Csc& c) { c.cgrs.ResetReq(); }},
    {T::CGB, nullptr, [](Csc& c) { c.hgbs.BlockingReq(); }, [](Csc& c) { c.mgbs.BlockingReq(); }},
    {T::CGU, nullptr, [](Csc& c) { c.hgbs.UnblockingReq(); },
     [](Csc& c) { c.mgbs.UnblockingReq(); }},
    {T::CGBA, nullptr, [](Csc& c) { c.hgbr.BlockingResp(); },
     [](Csc& c) { c.mgbr.BlockingResp(); }},
    {T::CGUA, nullptr, [](Csc& c) { c.hgbr.UnblockingResp(); },
     [](Csc& c) { c.mgbr.UnblockingResp(); }},
    {T::GRA, [](Csc& c) { c.cgrr.ResetComplete(); }},
    {T::CQM, [](Csc& c) { c.cqs.QueryReq(); }},
    {T::CQR, [](Csc& c) { c.cqr.QueryResp(); }},
};

using CallOp = void (*)(Cpc&);

// The receivers of a timer's expiry: the call side of the circuit's call
// direction, then `call` whatever the direction, then supervision.
struct TimerRow {
    tagIsupTimer timer;
    CallOp outgoing = nullptr;
    CallOp incoming = nullptr;
    CallOp call = nullptr;
    SupervisionOp supervision = nullptr;
};

constexpr TimerRow kTimers[] = {
    {.timer = isupT1,
     .outgoing = [](Cpc& c) { c.outgoing->T1Expired(); },
     .incoming = [](Cpc& c) { c.incoming->T1Expired(); },
     .supervision = [](Csc& c) { c.recheckSending.T1Expired(); }},
    {.timer = isupT5,
     .outgoing = [](Cpc& c) { c.outgoing->T5Expired(); },
     .incoming = [](Cpc& c) { c.incoming->T5Expired(); },
     .supervision = [](Csc& c) { c.recheckSending.T5Expired(); }},
    {.timer = isupT6, .outgoing = [](Cpc& c) { c.outgoing->T6Expired(); }},
    {.timer = isupT7, .outgoing = [](Cpc& c) { c.outgoing->T7Expired(); }},
    {.timer = isupT9, .outgoing = [](Cpc& c) { c.outgoing->T9Expired(); }},
    {.timer = isupT38, .outgoing = [](Cpc& c) { c.outgoing->T38Expired(); }},
    {.timer = isupT8, .incoming = [](Cpc& c) { c.incoming->T8Expired(); }},
    {.timer = isupT12, .supervision = [](Csc& c) { c.bls.T12Expired(); }},
    {.timer = isupT13, .supervision = [](Csc& c) { c.bls.T13Expired(); }},
    {.timer = isupT14, .supervision = [](Csc& c) { c.bls.T14Expired(); }},
    {.timer = isupT15, .supervision = [](Csc& c) { c.bls.T15Expired(); }},
    {.timer = isupT16, .supervision = [](Csc& c) { c.crs.T16Expired(); }},
    {.timer = isupT17, .supervision = [](Csc& c) { c.crs.T17Expired(); }},
    {.timer = isupT18, .supervision = [](Csc& c) { c.mgbs.T18Expired(), c.hgbs.T18Expired(); }},
    {.timer = isupT19, .supervision = [](Csc& c) { c.mgbs.T19Expired(), c.hgbs.T19Expired(); }},
    {.timer = isupT20, .supervision = [](Csc& c) { c.mgbs.T20Expired(), c.hgbs.T20Expired(); }},
    {.timer = isupT21, .supervision = [](Csc& c) { c.mgbs.T21Expired(), c.hgbs.T21Expired(); }},
    {.timer = isupT22, .supervision = [](Csc& c) { c.cgrs.T22Expired(); }},
    {.timer = isupT23, .supervision = [](Csc& c) { c.cgrs.T23Expired(); }},
    {.timer = isupT24,
     .call = [](Cpc& c) { c.continuityOutgoing->T24Expired(); },
     .supervision = [](Csc& c) { c.recheckSending.T24Expired(), c.recheckReception.T24Expired(); }},
    {.timer = isupT25, .supervision = [](Csc& c) { c.recheckSending.T25Expired(); }},
    {.timer = isupT26, .supervision = [](Csc& c) { c.recheckSending.T26Expired(); }},
    {.timer = isupT27, .supervision = [](Csc& c) { c.recheckReception.T27Expired(); }},
    {.timer = isupT36, .supervision = [](Csc& c) { c.recheckReception.T36Expired(); }},
    {.timer = isupT28, .supervision = [](Csc& c) { c.cqs.T28Expired(); }},
    {.timer = isupT34,
     .outgoing = [](Cpc& c) { c.segmentationOutgoing->T34Expired(); },
     .incoming = [](Cpc& c) { c.segmentationIncoming->T34Expired(); }},
    {.timer = isupT37,
     .outgoing = [](Cpc& c) { c.outgoing->T37Expired(); },
     .incoming = [](Cpc& c) { c.incoming->T37Expired(); }},
};

// The row of a message type or a timer; null without one.
template <typename Row, size_t n, typename Key>
const Row* Find(const Row (&rows)[n], Key key) {
    for (const Row& row : rows)
        if (row.type == key)
            return &row;
    return nullptr;
}

template <size_t n>
const TimerRow* Find(const TimerRow (&rows)[n], tagIsupTimer timer) {
    for (const TimerRow& row : rows)
        if (row.timer == timer)
            return &row;
    return nullptr;
}

void Deliver(const CallRow* row, const ISUPCircuit& circuit, Cpc& cpc) {
    if (!row)
        return;
    if (Outgoing(circuit)) {
        if (row->outgoing)
            (cpc.outgoing.get()->*row->outgoing)();
    } else if (auto op = Incoming(circuit) ? row->incoming : row->noCall) {
        (cpc.incoming.get()->*op)();
    }
}

void Deliver(const SupervisionRow* row, const ISUPCircuit& circuit, Csc& csc) {
    if (!row)
        return;
    if (row->any)
        row->any(csc);
    const int indicator = row->hardware ? TypeIndicator(circuit) : -1;
    if (indicator == kHardwareFailure)
        row->hardware(csc);
    else if (indicator == kMaintenance && row->maintenance)
        row->maintenance(csc);
}

// A message for circuit supervision rather than call processing (the RLC
// goes by the circuit's seizure mark).
bool IsSupervision(SS7Message type) {
    return type != T::RLC && Find(kReceivedSupervision, type);
}

}  // namespace

MessageDistributionControl::MessageDistributionControl(ISUPManager& manager,
                                                       MessageSendingControl& sending)
    : manager(manager), sending(sending) {}

MessageDistributionControl::~MessageDistributionControl() = default;

bool MessageDistributionControl::IsUnrecognizedMessage(uint32_t type, bool passive) {
    if (!passive)
        return !ISUPMessage::IsValid(type);
    switch (SS7Message(type)) {
        case T::IAM:
        case T::ACM:
        case T::CON:
        case T::ANM:
        case T::REL:
        case T::RLC:
        case T::CPG:
            return false;
        default:
            return true;
    }
}

void MessageDistributionControl::Cursor(const MTP3Msg& msg) {
    cursor = std::make_unique<RxProtocolMsg>(msg.label.ToIsup(), msg.Sif());
}

SS7Message MessageDistributionControl::CursorType() const {
    return SS7Message(cursor->MessageType());
}

void MessageDistributionControl::DiscardMsg() {
    if (!cursor)
        return;
    ISUPCircuit* circuit = cursor->GetCircuit(false, manager);
    if (!circuit)
        return;
    circuit->DeleteCurrentMessage();
    SignallingProceduresControl::Logger().Trace("SPRC::DiscardMsg[0x%02X]-CID[0x%02X]",
                                                unsigned(CursorType()), circuit->GetId());
}

void MessageDistributionControl::DiscardCurrent(ISUPCircuit& circuit) {
    const ISUPMessage* current = circuit.GetCurrentMessage();
    SignallingProceduresControl::Logger().Trace("SPRC::DiscardMsg[0x%02X]-CID[0x%02X]",
                                                current ? unsigned(current->GetType()) : 0u,
                                                circuit.GetId());
    circuit.DeleteCurrentMessage();
}

void MessageDistributionControl::ReceivedMessage(MTP3Msg& msg) {
    ISUPMessageLog().Trace("%s", DissectMessage(msg, kDissectIncoming).c_str());
    Cursor(msg);
    ISUPCircuit* circuit = cursor->GetCircuit(false, manager);
    if (!circuit)
        return;
    const SS7Message type = CursorType();
    if (IsUnrecognizedMessage(uint32_t(type), false)) {
        circuit->ReceiveMessage(type, *cursor);  // writes the decoder's error line
        return;
    }
    if (!circuit->ReceiveMessage(type, *cursor) || type == T::CFN) {
        // A CFN never reaches a procedure or the application side.
        DiscardMsg();
        return;
    }
    if (type == T::RLC) {
        // With no call the RLC answers a reset or a recheck.
        circuit->seizureMark ? SendCSC(type, *circuit) : SendCPC(type, *circuit);
        return;
    }
    // The far end's result of a recheck it made on this idle circuit: its
    // recheck, not a call, waits for it.
    if ((type == T::COT || type == T::REL) && RecheckResult(*circuit)) {
        CircuitSupervisionControl& csc = *circuit->GetCSC();
        type == T::COT ? csc.recheckReception.COT() : csc.recheckReception.REL();
        return;
    }
    IsSupervision(type) ? SendCSC(type, *circuit) : SendCPC(type, *circuit);
}

void MessageDistributionControl::ReceivedMessagePassive(MTP3Msg& msg) {
    Cursor(msg);
    ISUPCircuit* circuit = cursor->GetCircuit(true, manager);
    if (!circuit)
        return;
    const SS7Message type = CursorType();
    if (IsUnrecognizedMessage(uint32_t(type), true))
        return;
    ISUPMessageLog().Trace("%s", DissectMessage(msg, kDissectIncoming).c_str());
    if (!circuit->ReceiveMessage(type, *cursor))
        return;
    sending.SendToCC(PassiveIndication(type), circuit);
}

bool MessageDistributionControl::SetMsgCC(std::unique_ptr<ISUPMessage> message) {
    ISUPCircuit* circuit = message ? message->GetCircuit() : nullptr;
    if (!circuit)
        return false;
    if (message->GetType() == T::IAM) {
        const auto* indicators = message->Get<ISUPNatureOfConnectionInd>();
        if (!indicators)
            return false;
        circuit->natureOfConnection.satellite = indicators->satellite;
        circuit->natureOfConnection.continuityCheck = indicators->continuityCheck;
        circuit->natureOfConnection.echoControlDevice = indicators->echoControlDevice;
    }
    circuit->SetCurrentMessage(std::move(message));
    return true;
}

void MessageDistributionControl::ReceivedMessageCC(std::unique_ptr<ISUPMessage> message) {
    ISUPCircuit* circuit = message ? message->GetCircuit() : nullptr;
    const SS7Message type = message ? message->GetType() : T::IAM;
    if (!SetMsgCC(std::move(message)))
        return;
    const bool supervision = type == T::RLC ? circuit->seizureMark : IsSupervision(type);
    supervision ? SendCSCFromCC(type, *circuit) : SendCPCFromCC(type, *circuit);
}

void MessageDistributionControl::SendCPC(SS7Message type, ISUPCircuit& circuit) {
    if (CallProcessingControl* cpc = circuit.GetCPC())
        Deliver(Find(kReceivedCall, type), circuit, *cpc);
    // A type without a row stays the circuit's current message.
}

void MessageDistributionControl::SendCSC(SS7Message type, ISUPCircuit& circuit) {
    if (CircuitSupervisionControl* csc = circuit.GetCSC())
        Deliver(Find(kReceivedSupervision, type), circuit, *csc);
}

void MessageDistributionControl::SendCPCFromCC(SS7Message type, ISUPCircuit& circuit) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    // The application's IAM sets up a call on a circuit that carries none,
    // whatever the direction of the call it last carried.
    if (type == T::IAM) {
        if (circuit.seizureMark)
            cpc->outgoing->SetupReq();
        return;
    }
    Deliver(Find(kHandedOverCall, type), circuit, *cpc);
}

void MessageDistributionControl::SendCSCFromCC(SS7Message type, ISUPCircuit& circuit) {
    // Supervision waits while the group's destination is paused.
    const ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group || !group->mtpResumed)
        return;
    if (CircuitSupervisionControl* csc = circuit.GetCSC())
        Deliver(Find(kHandedOverSupervision, type), circuit, *csc);
}

void MessageDistributionControl::CheckTone(uint32_t id, bool received) {
    ISUPCircuit* circuit = manager.GetCircuit(id);
    CallProcessingControl* cpc = circuit ? circuit->GetCPC() : nullptr;
    if (!cpc)
        return;
    ContinuityCheckOutgoing& check = *cpc->continuityOutgoing;
    CircuitSupervisionControl* csc = circuit->GetCSC();
    // A report that nothing waits for (a tone that goes after a recheck's
    // success, a late one after T24) changes nothing.
    if (received && check.state == ContinuityCheckOutgoing::WaitForBackwardCheckTone)
        check.BackwardCheckTone();
    else if (!received && check.state == ContinuityCheckOutgoing::WaitForToneDisappearance)
        check.ToneDisappearance();
    else if (received && csc &&
             csc->recheckSending.GetState() == ContinuityRecheckSending::WaitForBackwardCheckTone)
        csc->recheckSending.BackwardCheckTone();
}

void MessageDistributionControl::TimerExpired(const IsupTimerData& context) {
    if (!context.isup)
        return;
    ISUPCircuit& circuit = context.isup->GetCircuit();
    // A timer started again or stopped while its expiry waited in the
    // queue (behind another expiry of the same moment) has not expired.
    if (!context.isup->TakeExpiry(tagIsupTimer(context.timer))) {
        CircuitLog(Isup::DebugLogger(), circuit.GetId())
            .Trace("%s expiry stale, dropped", GetStringIsupTimer(context.timer));
        return;
    }
    CallProcessingControl* cpc = circuit.GetCPC();
    const TimerRow* row = Find(kTimers, tagIsupTimer(context.timer));
    if (!cpc || !row)
        return;
    if (CallOp call = Incoming(circuit)   ? row->incoming
                      : Outgoing(circuit) ? row->outgoing
                                          : nullptr)
        call(*cpc);
    if (row->call)
        row->call(*cpc);
    CircuitSupervisionControl* csc = circuit.GetCSC();
    if (csc && row->supervision)
        row->supervision(*csc);
}
