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
    switch (type) {
        case T::CCR:
        case T::RSC:
        case T::BLO:
        case T::UBL:
        case T::BLA:
        case T::UBA:
        case T::GRS:
        case T::CGB:
        case T::CGU:
        case T::CGBA:
        case T::CGUA:
        case T::GRA:
        case T::CQM:
        case T::CQR:
            SendCSC(type, *circuit);
            return;
        case T::RLC:
            // With no call the RLC answers a reset or a recheck.
            circuit->seizureMark ? SendCSC(type, *circuit) : SendCPC(type, *circuit);
            return;
        case T::COT:
        case T::REL:
            // The far end's result of a recheck it made on this idle
            // circuit: its recheck, not a call, waits for it.
            if (RecheckResult(*circuit)) {
                CircuitSupervisionControl& csc = *circuit->GetCSC();
                type == T::COT ? csc.recheckReception.COT() : csc.recheckReception.REL();
                return;
            }
            SendCPC(type, *circuit);
            return;
        default:
            SendCPC(type, *circuit);
            return;
    }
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
    const uint32_t code = uint32_t(type);
    const bool supervision = (type == T::RLC && circuit->seizureMark) ||
                             (code >= uint32_t(T::CCR) && code <= uint32_t(T::CGUA)) ||
                             (code >= uint32_t(T::GRA) && code <= uint32_t(T::CQR));
    supervision ? SendCSCFromCC(type, *circuit) : SendCPCFromCC(type, *circuit);
}

void MessageDistributionControl::SendCPC(SS7Message type, ISUPCircuit& circuit) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    const bool in = Incoming(circuit), out = Outgoing(circuit);
    CallProcessingControlIncoming& icc = *cpc->incoming;
    CallProcessingControlOutgoing& ogc = *cpc->outgoing;
    switch (type) {
        case T::IAM:
            // On an outgoing call an IAM is a dual seizure.
            out ? ogc.IAM() : icc.IAM();
            return;
        case T::SAM:
            if (in)
                icc.SAM();
            return;
        case T::COT:
            if (in)
                icc.COT();
            return;
        case T::FOT:
            if (in)
                icc.FOT();
            return;
        case T::ACM:
            out ? ogc.ACM() : icc.UnexpectedMsg();
            return;
        case T::CON:
            out ? ogc.CON() : icc.UnexpectedMsg();
            return;
        case T::ANM:
            out ? ogc.ANM() : icc.UnexpectedMsg();
            return;
        case T::REL:
            out ? ogc.REL() : icc.REL();
            return;
        case T::RLC:
            out ? ogc.RLC() : icc.RLC();
            return;
        case T::SUS:
            if (in || out)
                in ? icc.SUS() : ogc.SUS();
            return;
        case T::RES:
            if (in || out)
                in ? icc.RES() : ogc.RES();
            return;
        case T::SGM:
            if (in || out)
                in ? icc.SGM() : ogc.SGM();
            return;
        case T::CPG:
            if (out)
                ogc.CPG();
            return;
        default:
            return;  // stays the circuit's current message
    }
}

void MessageDistributionControl::SendCSC(SS7Message type, ISUPCircuit& circuit) {
    CircuitSupervisionControl* csc = circuit.GetCSC();
    const int indicator = TypeIndicator(circuit);
    switch (type) {
        case T::RLC:
            if (csc) {
                csc->crs.RLC();
                csc->recheckSending.RLC();
            }
            return;
        case T::CCR:
            if (csc) {
                csc->recheckReception.CCR();
                csc->recheckSending.CCR();
            }
            return;
        case T::RSC:
            if (csc)
                csc->crr.RSC();
            return;
        case T::BLO:
            if (csc)
                csc->blr.BLO();
            return;
        case T::UBL:
            if (csc)
                csc->blr.UBL();
            return;
        case T::BLA:
            if (csc)
                csc->bls.BLA();
            return;
        case T::UBA:
            if (csc)
                csc->bls.UBA();
            return;
        case T::GRS:
            if (csc)
                csc->cgrr.GRS();
            return;
        case T::CGB:
        case T::CGU:
            if (csc && (indicator == kHardwareFailure || indicator == kMaintenance)) {
                KGroupReception& reception = indicator == kHardwareFailure
                                                 ? static_cast<KGroupReception&>(csc->hgbr)
                                                 : csc->mgbr;
                type == T::CGB ? reception.CGB() : reception.CGU();
            }
            return;
        case T::CGBA:
        case T::CGUA:
            if (csc && indicator == kHardwareFailure)
                type == T::CGBA ? csc->hgbs.CGBA() : csc->hgbs.CGUA();
            else if (csc && indicator == kMaintenance)
                type == T::CGBA ? csc->mgbs.CGBA() : csc->mgbs.CGUA();
            return;
        case T::GRA:
            if (csc)
                csc->cgrs.GRA();
            return;
        case T::CQM:
            if (csc)
                csc->cqr.CQM();
            return;
        case T::CQR:
            if (csc)
                csc->cqs.CQR();
            return;
        default:
            return;
    }
}

void MessageDistributionControl::SendCPCFromCC(SS7Message type, ISUPCircuit& circuit) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    const bool in = Incoming(circuit), out = Outgoing(circuit);
    CallProcessingControlIncoming& icc = *cpc->incoming;
    CallProcessingControlOutgoing& ogc = *cpc->outgoing;
    switch (type) {
        case T::IAM:
            if (circuit.seizureMark)
                ogc.SetupReq();
            return;
        case T::SAM:
            if (in)
                icc.SAM();
            return;
        case T::COT:
            if (in)
                icc.COT();
            return;
        case T::FOT:
            if (in)
                icc.FOT();
            return;
        case T::ACM:
            if (in)
                icc.ProcReq();
            return;
        case T::CON:
        case T::ANM:
            if (in)
                icc.SetupResp();
            return;
        case T::CPG:
            if (in)
                icc.AlertReq();
            return;
        case T::REL:
            if (in || out)
                in ? icc.ReleaseReq() : ogc.ReleaseReq();
            return;
        case T::RLC:
            if (in || out)
                in ? icc.ReleaseResp() : ogc.ReleaseResp();
            return;
        case T::SUS:
            if (in || out)
                in ? icc.SUS() : ogc.SUS();
            return;
        case T::RES:
            if (in || out)
                in ? icc.RES() : ogc.RES();
            return;
        case T::SGM:
            if (in || out)
                in ? icc.SGM() : ogc.SGM();
            return;
        default:
            return;
    }
}

void MessageDistributionControl::SendCSCFromCC(SS7Message type, ISUPCircuit& circuit) {
    // Supervision waits while the group's destination is paused.
    const ISUPCircuitGroup* group = circuit.GetGroup();
    if (!group || !group->mtpResumed)
        return;
    CircuitSupervisionControl* csc = circuit.GetCSC();
    const int indicator = TypeIndicator(circuit);
    switch (type) {
        case T::RLC:
            if (csc)
                csc->crr.ResetComplete();
            return;
        case T::CCR:
            if (csc) {
                csc->recheckReception.ContinuityRecheckReq();
                csc->recheckSending.ContinuityRecheckReq();
            }
            return;
        case T::RSC:
            if (csc)
                csc->crs.ResetReq();
            return;
        case T::BLO:
            if (csc)
                csc->bls.BlockingReq();
            return;
        case T::UBL:
            if (csc)
                csc->bls.UnblockingReq();
            return;
        case T::BLA:
            if (csc)
                csc->blr.BlockingResp();
            return;
        case T::UBA:
            if (csc)
                csc->blr.UnblockingResp();
            return;
        case T::GRS:
            if (csc)
                csc->cgrs.ResetReq();
            return;
        case T::CGB:
        case T::CGU:
            if (csc && indicator == kHardwareFailure)
                type == T::CGB ? csc->hgbs.BlockingReq() : csc->hgbs.UnblockingReq();
            else if (csc && indicator == kMaintenance)
                type == T::CGB ? csc->mgbs.BlockingReq() : csc->mgbs.UnblockingReq();
            return;
        case T::CGBA:
        case T::CGUA:
            if (csc && (indicator == kHardwareFailure || indicator == kMaintenance)) {
                KGroupReception& reception = indicator == kHardwareFailure
                                                 ? static_cast<KGroupReception&>(csc->hgbr)
                                                 : csc->mgbr;
                type == T::CGBA ? reception.BlockingResp() : reception.UnblockingResp();
            }
            return;
        case T::GRA:
            if (csc)
                csc->cgrr.ResetComplete();
            return;
        case T::CQM:
            if (csc)
                csc->cqs.QueryReq();
            return;
        case T::CQR:
            if (csc)
                csc->cqr.QueryResp();
            return;
        default:
            return;
    }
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
        Isup::DebugLogger().Trace("0x%02x | %s expiry stale, dropped", circuit.GetId(),
                                  GetStringIsupTimer(context.timer));
        return;
    }
    CallProcessingControl* cpc = circuit.GetCPC();
    CircuitSupervisionControl* csc = circuit.GetCSC();
    if (!cpc)
        return;
    const bool in = Incoming(circuit), out = Outgoing(circuit);
    switch (tagIsupTimer(context.timer)) {
        case isupT1:
            if (in || out)
                in ? cpc->incoming->T1Expired() : cpc->outgoing->T1Expired();
            if (csc)
                csc->recheckSending.T1Expired();
            return;
        case isupT5:
            if (in || out)
                in ? cpc->incoming->T5Expired() : cpc->outgoing->T5Expired();
            if (csc)
                csc->recheckSending.T5Expired();
            return;
        case isupT6:
            if (out)
                cpc->outgoing->T6Expired();
            return;
        case isupT7:
            if (out)
                cpc->outgoing->T7Expired();
            return;
        case isupT9:
            if (out)
                cpc->outgoing->T9Expired();
            return;
        case isupT38:
            if (out)
                cpc->outgoing->T38Expired();
            return;
        case isupT8:
            if (in)
                cpc->incoming->T8Expired();
            return;
        case isupT12:
            if (csc)
                csc->bls.T12Expired();
            return;
        case isupT13:
            if (csc)
                csc->bls.T13Expired();
            return;
        case isupT14:
            if (csc)
                csc->bls.T14Expired();
            return;
        case isupT15:
            if (csc)
                csc->bls.T15Expired();
            return;
        case isupT16:
            if (csc)
                csc->crs.T16Expired();
            return;
        case isupT17:
            if (csc)
                csc->crs.T17Expired();
            return;
        case isupT18:
            if (csc) {
                csc->mgbs.T18Expired();
                csc->hgbs.T18Expired();
            }
            return;
        case isupT19:
            if (csc) {
                csc->mgbs.T19Expired();
                csc->hgbs.T19Expired();
            }
            return;
        case isupT20:
            if (csc) {
                csc->mgbs.T20Expired();
                csc->hgbs.T20Expired();
            }
            return;
        case isupT21:
            if (csc) {
                csc->mgbs.T21Expired();
                csc->hgbs.T21Expired();
            }
            return;
        case isupT22:
            if (csc)
                csc->cgrs.T22Expired();
            return;
        case isupT23:
            if (csc)
                csc->cgrs.T23Expired();
            return;
        case isupT24:
            cpc->continuityOutgoing->T24Expired();
            if (csc) {
                csc->recheckSending.T24Expired();
                csc->recheckReception.T24Expired();
            }
            return;
        case isupT25:
            if (csc)
                csc->recheckSending.T25Expired();
            return;
        case isupT26:
            if (csc)
                csc->recheckSending.T26Expired();
            return;
        case isupT27:
            if (csc)
                csc->recheckReception.T27Expired();
            return;
        case isupT36:
            if (csc)
                csc->recheckReception.T36Expired();
            return;
        case isupT28:
            if (csc)
                csc->cqs.T28Expired();
            return;
        case isupT34:
            if (in || out)
                in ? cpc->segmentationIncoming->T34Expired()
                   : cpc->segmentationOutgoing->T34Expired();
            return;
        case isupT37:
            if (in || out)
                in ? cpc->incoming->T37Expired() : cpc->outgoing->T37Expired();
            return;
        default:
            return;
    }
}
