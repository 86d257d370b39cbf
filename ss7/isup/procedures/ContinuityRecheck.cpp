// Q.764 2.1.8: continuity recheck, sending and reception.
#include "ss7/isup/procedures/ContinuityRecheck.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

namespace {

const char* const kSendingStates[] = {"Idle", "Wait For Time-Out", "Wait For Backward Check Tone",
                                      "Wait For RLC"};
const char* const kReceptionStates[] = {"Idle", "Wait For CCR", "Wait For REL"};

using R = IsupRequest;
using N = IsupRecheckIndication;

// ContinuityRecheckSending: the states that take each event.
using Rs = ContinuityRecheckSending;
constexpr KEventRule kRsContinuityRecheckReq{"ContinuityRecheckReq", InStates({Rs::Idle})};
constexpr KEventRule kRsContinuityRecheckReqTestCall{"ContinuityRecheckReqTestCall",
                                                     InStates({Rs::Idle})};
constexpr KEventRule kRsT25Expired{"T25Expired", InStates({Rs::WaitForTimeOut})};
constexpr KEventRule kRsT26Expired{"T26Expired", InStates({Rs::WaitForTimeOut})};
constexpr KEventRule kRsCCR{"CCR", InStates({Rs::WaitForTimeOut, Rs::WaitForBackwardCheckTone})};
constexpr KEventRule kRsIAM{"IAM", InStates({Rs::WaitForTimeOut, Rs::WaitForBackwardCheckTone})};
constexpr KEventRule kRsStopReq{"StopReq",
                                InStates({Rs::WaitForTimeOut, Rs::WaitForBackwardCheckTone})};
constexpr KEventRule kRsReset{
    "Reset", InStates({Rs::WaitForTimeOut, Rs::WaitForBackwardCheckTone, Rs::WaitForRLC})};
constexpr KEventRule kRsT24Expired{"T24Expired", InStates({Rs::WaitForBackwardCheckTone})};
constexpr KEventRule kRsBackwardCheckTone{"BackwardCheckTone",
                                          InStates({Rs::WaitForBackwardCheckTone})};
constexpr KEventRule kRsRLC{"RLC", InStates({Rs::WaitForRLC})};
constexpr KEventRule kRsT1Expired{"T1Expired", InStates({Rs::WaitForRLC})};
constexpr KEventRule kRsT5Expired{"T5Expired", InStates({Rs::WaitForRLC})};

// ContinuityRecheckReception: the states that take each event.
using Rr = ContinuityRecheckReception;
constexpr KEventRule kRrContinuityRecheckReq{"ContinuityRecheckReq", InStates({Rr::Idle})};
constexpr KEventRule kRrCCR{"CCR", InStates({Rr::Idle, Rr::WaitForCCR})};
constexpr KEventRule kRrT27Expired{"T27Expired", InStates({Rr::WaitForCCR})};
constexpr KEventRule kRrReset{"Reset", InStates({Rr::WaitForCCR, Rr::WaitForREL})};
constexpr KEventRule kRrT36Expired{"T36Expired", InStates({Rr::WaitForREL})};
constexpr KEventRule kRrT24Expired{"T24Expired", InStates({Rr::WaitForREL})};
constexpr KEventRule kRrCOT{"COT", InStates({Rr::WaitForREL})};
constexpr KEventRule kRrREL{"REL", InStates({Rr::WaitForREL})};

}  // namespace

ContinuityRecheckSending::ContinuityRecheckSending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kSendingStates, 4) {}

bool ContinuityRecheckSending::IsCPCIdle() const {
    const CallProcessingControl* cpc = owner->GetCPC();
    return cpc && cpc->incoming->state == KCallProcedure::Idle &&
           cpc->outgoing->state == KCallProcedure::Idle;
}

void ContinuityRecheckSending::SendCCR() {
    Request(R::CCR);
    GetIsup().StartTimer(isupT24);
    SetState(WaitForBackwardCheckTone);
}

void ContinuityRecheckSending::StopWaitTimer() const {
    if (GetIsup().IsRunning(isupT25) || GetIsup().ExpiryPending(isupT25))
        GetIsup().StopTimer(isupT25);
    else
        GetIsup().StopTimer(isupT26);
}

void ContinuityRecheckSending::End(std::optional<IsupRecheckIndication> notice) {
    if (notice)
        Indicate(*notice);
    Request(R::DisconnectTestEquipment);
    SetState(Idle);
}

void ContinuityRecheckSending::ContinuityRecheckReq() {
    if (!Received(kRsContinuityRecheckReq))
        return;
    owner->SetCheckIndicator(2);
    GetIsup().StartTimer(isupT25);
    Request(R::ConnectTransceiver);
    SetState(WaitForTimeOut);
}

void ContinuityRecheckSending::ContinuityRecheckReqTestCall() {
    if (!Received(kRsContinuityRecheckReqTestCall))
        return;
    if (!IsCPCIdle()) {
        Indicate(N::RecheckEnded);
        return;
    }
    owner->SetCheckIndicator(1);
    Request(R::ConnectTransceiver);
    SendCCR();
}

void ContinuityRecheckSending::T25Expired() {
    if (Received(kRsT25Expired))
        SendCCR();
}

void ContinuityRecheckSending::T26Expired() {
    if (Received(kRsT26Expired))
        SendCCR();
}

void ContinuityRecheckSending::CCR() {
    if (!Received(kRsCCR))
        return;
    GetState() == WaitForTimeOut ? StopWaitTimer() : GetIsup().StopTimer(isupT24);
    End(N::RecheckEnded);
}

void ContinuityRecheckSending::IAM() {
    if (!Received(kRsIAM))
        return;
    if (CallProcessingControl* cpc = owner->GetCPC())
        cpc->incoming->AddressReceived();
    GetState() == WaitForTimeOut ? StopWaitTimer() : GetIsup().StopTimer(isupT24);
    End(N::RecheckEnded);
}

void ContinuityRecheckSending::StopReq() {
    if (!Received(kRsStopReq))
        return;
    GetState() == WaitForTimeOut ? StopWaitTimer() : GetIsup().StopTimer(isupT24);
    End(N::RecheckStopped);
}

void ContinuityRecheckSending::Reset() {
    if (!Received(kRsReset))
        return;
    switch (GetState()) {
        case WaitForTimeOut:
            StopWaitTimer();
            break;
        case WaitForBackwardCheckTone:
            GetIsup().StopTimer(isupT24);
            break;
        default:
            GetIsup().StopTimer(isupT5);
            GetIsup().StopTimer(isupT1);
            break;
    }
    End(std::nullopt);
}

void ContinuityRecheckSending::T24Expired() {
    if (!Received(kRsT24Expired))
        return;
    Request(R::COTFailedRecheck);
    if (owner->CountFailedCheck())
        Indicate(N::MaintenanceAlert);
    GetIsup().StartTimer(isupT26);
    SetState(WaitForTimeOut);
}

void ContinuityRecheckSending::BackwardCheckTone() {
    if (!Received(kRsBackwardCheckTone))
        return;
    Request(R::REL);
    GetIsup().StopTimer(isupT24);
    if (owner->GetCheckIndicator() == 3)
        Indicate(N::MaintenanceAlert);
    GetIsup().StartTimer(isupT5);
    GetIsup().StartTimer(isupT1);
    SetState(WaitForRLC);
}

void ContinuityRecheckSending::RLC() {
    if (!Received(kRsRLC))
        return;
    Indicate(N::RecheckReleased);
    GetIsup().StopTimer(isupT5);
    GetIsup().StopTimer(isupT1);
    End(std::nullopt);
}

void ContinuityRecheckSending::T1Expired() {
    if (!Received(kRsT1Expired))
        return;
    if (GetIsup().ExpiresWithLongTimer(isupT1))
        return;
    Request(R::REL);
    GetIsup().StartTimer(isupT1);
}

void ContinuityRecheckSending::T5Expired() {
    if (!Received(kRsT5Expired))
        return;
    GetIsup().StopTimer(isupT1);
    Indicate(N::MaintenanceAlert);
    owner->crs.ResetAfterT5Expired();
    End(std::nullopt);
}

ContinuityRecheckReception::ContinuityRecheckReception(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kReceptionStates, 3) {}

void ContinuityRecheckReception::ContinuityRecheckReq() {
    if (!Received(kRrContinuityRecheckReq))
        return;
    Request(R::ConnectLoop);
    owner->SetCheckIndicator(2);
    GetIsup().StartTimer(isupT27);
    SetState(WaitForCCR);
}

void ContinuityRecheckReception::CCR() {
    if (!Received(kRrCCR))
        return;
    if (GetState() == Idle) {
        owner->SetCheckIndicator(1);
        Request(R::ConnectLoop);
    } else {
        GetIsup().StopTimer(isupT27);
    }
    GetIsup().StartTimer(isupT36);
    SetState(WaitForREL);
}

void ContinuityRecheckReception::T27Expired() {
    if (!Received(kRrT27Expired))
        return;
    Indicate(N::RecheckEnded);
    Request(R::DisconnectTestEquipment);
    SetState(Idle);
    owner->crs.Reset();
}

void ContinuityRecheckReception::Reset() {
    if (!Received(kRrReset))
        return;
    GetIsup().StopTimer(GetState() == WaitForCCR ? isupT27 : isupT36);
    Request(R::DisconnectTestEquipment);
    SetState(Idle);
}

void ContinuityRecheckReception::T36Expired() {
    if (!Received(kRrT36Expired))
        return;
    SetState(Idle);
    owner->crs.Reset();
}

void ContinuityRecheckReception::T24Expired() {
    if (!Received(kRrT24Expired))
        return;
    Request(R::DisconnectTestEquipment);
    SetState(Idle);
}

void ContinuityRecheckReception::COT() {
    if (!Received(kRrCOT))
        return;
    GetIsup().StopTimer(isupT36);
    if (owner->CountFailedCheck())
        Indicate(N::MaintenanceAlert);
    GetIsup().StartTimer(isupT27);
    SetState(WaitForCCR);
}

void ContinuityRecheckReception::REL() {
    if (!Received(kRrREL))
        return;
    GetIsup().StopTimer(isupT36);
    Request(R::RLC);
    Indicate(N::RecheckReleased);
    const int indicator = owner->GetCheckIndicator();
    if (indicator < 1 || indicator > 3) {
        Received("REL", {});  // an indicator no recheck sets
        return;
    }
    if (indicator == 3)
        Indicate(N::MaintenanceAlert);
    Request(R::DisconnectTestEquipment);
    SetState(Idle);
}
