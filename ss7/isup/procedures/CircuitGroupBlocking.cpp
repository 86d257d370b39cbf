// Q.764 2.8.2: circuit group blocking and unblocking, maintenance and
// hardware failure oriented, sending and reception.
#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/procedures/CallProcessingControl.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"

namespace {

const char* const kSendingStates[] = {"Idle", "Wait For CGBA", "Wait For CGUA"};
const char* const kReceptionStates[] = {"Idle", "Wait For Blocking Resp.",
                                        "Wait For Unblocking Resp."};

using R = IsupRequest;
// Origins.
constexpr IsupOrigin kHardwareGroupSending = IsupOrigin::HardwareGroupSending,
                     kHardwareGroupReception = IsupOrigin::HardwareGroupReception,
                     kGroupBlockingReceived = IsupOrigin::GroupBlockingReceived,
                     kMaintenanceGroupSending = IsupOrigin::MaintenanceGroupSending;
constexpr uint8_t kMaintenance = 0, kHardware = 1;
constexpr int kMostBits = 32;

// A call on the circuit is released at once (hardware failure).
void ReleaseCall(ISUPCircuit& circuit) {
    CallProcessingControl* cpc = circuit.GetCPC();
    if (!cpc)
        return;
    if (circuit.callDirection == ISUPCircuit::kOutgoingCall)
        cpc->outgoing->Release();
    else if (circuit.callDirection == ISUPCircuit::kIncomingCall)
        cpc->incoming->Release();
}

// KGroupSending: the states that take each event.
using Gs = KGroupSending;
constexpr KEventRule kGsReset{"Reset", InStates({Gs::WaitForCGBA, Gs::WaitForCGUA})};
constexpr KEventRule kGsStopReq{"StopReq", InStates({Gs::WaitForCGBA, Gs::WaitForCGUA})};

// MaintenanceGroupBlockingUnblockingSending: the states that take each event.
using Mgbs = MaintenanceGroupBlockingUnblockingSending;
constexpr KEventRule kMgbsBlockingReq{"BlockingReq", InStates({Mgbs::Idle})};
constexpr KEventRule kMgbsUnblockingReq{"UnblockingReq", InStates({Mgbs::Idle})};
constexpr KEventRule kMgbsCGBA{"CGBA", InStates({Mgbs::Idle, Mgbs::WaitForCGBA})};
constexpr KEventRule kMgbsCGUA{"CGUA", InStates({Mgbs::Idle, Mgbs::WaitForCGUA})};

// HardwareFailureGroupBlockingUnblockingSending: the states that take each event.
using Hgbs = HardwareFailureGroupBlockingUnblockingSending;
constexpr KEventRule kHgbsBlockingReq{"BlockingReq",
                                      InStates({Hgbs::Idle, Hgbs::WaitForCGBA, Hgbs::WaitForCGUA})};
constexpr KEventRule kHgbsUnblockingReq{
    "UnblockingReq", InStates({Hgbs::Idle, Hgbs::WaitForCGBA, Hgbs::WaitForCGUA})};
constexpr KEventRule kHgbsCGBA{"CGBA", InStates({Hgbs::Idle, Hgbs::WaitForCGBA})};
constexpr KEventRule kHgbsCGUA{"CGUA", InStates({Hgbs::Idle, Hgbs::WaitForCGUA})};
constexpr KEventRule kHgbsBlocking{"Blocking", InStates({Hgbs::Idle})};

// KGroupReception: the states that take each event.
using Gr = KGroupReception;
constexpr KEventRule kGrCGB{"CGB", InStates({Gr::Idle})};
constexpr KEventRule kGrCGU{"CGU", InStates({Gr::Idle})};
constexpr KEventRule kGrBlockingResp{"BlockingResp", InStates({Gr::WaitForBlockingResp})};
constexpr KEventRule kGrUnblockingResp{"UnblockingResp", InStates({Gr::WaitForUnblockingResp})};
constexpr KEventRule kGrResetHardware{
    "Reset", InStates({Gr::WaitForBlockingResp, Gr::WaitForUnblockingResp})};
constexpr KEventRule kGrResetMaintenance{
    "Reset", InStates({Gr::Idle, Gr::WaitForBlockingResp, Gr::WaitForUnblockingResp})};

}  // namespace

KGroupSending::KGroupSending(CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kSendingStates, 3) {}

KGroupSending::~KGroupSending() = default;

void KGroupSending::SaveMessage() {
    const ISUPMessage* current = Circuit().GetCurrentMessage();
    savedMessage = current ? std::make_unique<ISUPMessage>(*current) : nullptr;
}

void KGroupSending::Restore() {
    if (savedMessage)
        Circuit().SetCurrentMessage(std::make_unique<ISUPMessage>(*savedMessage));
}

bool KGroupSending::Repeat(const char* event, State waiting, IsupRequest request,
                           tagIsupTimer restart, tagIsupTimer stop) {
    if (!Received(event, {waiting}))
        return false;
    if (stop == restart && GetIsup().ExpiresWithLongTimer(restart))
        return true;
    Restore();
    if (stop != restart)
        StopIfRunning(stop);  // after the first long expiry, the long timer only
    Request(request);
    GetIsup().StartTimer(restart);
    return true;
}

bool KGroupSending::TooManyBits() {
    if (owner->StatusChange() <= kMostBits)
        return false;
    Discard();
    return true;
}

void KGroupSending::EndWait(tagIsupTimer shortTimer, tagIsupTimer longTimer) {
    StopIfRunning(shortTimer);
    StopIfRunning(longTimer);
    SetState(Idle);
}

void KGroupSending::UnexpectedAck(bool blocking) {
    // An acknowledgement nothing asked for is dropped when none of its
    // circuits is in the state it acknowledges; otherwise it is only a
    // maintenance report point.
    bool acknowledgeable = false;
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        acknowledgeable = acknowledgeable || circuit->GetCSC()->IsLocallyBlocked() != blocking;
    if (!acknowledgeable)
        Discard();
}

void KGroupSending::T18Expired() {
    Repeat("T18Expired", WaitForCGBA, R::CGB, isupT18, isupT18);
}
void KGroupSending::T19Expired() {
    Repeat("T19Expired", WaitForCGBA, R::CGB, isupT19, isupT18);
}
void KGroupSending::T20Expired() {
    Repeat("T20Expired", WaitForCGUA, R::CGU, isupT20, isupT20);
}
void KGroupSending::T21Expired() {
    Repeat("T21Expired", WaitForCGUA, R::CGU, isupT21, isupT20);
}

void KGroupSending::Reset() {
    if (GetState() == Idle)
        return;  // nothing, and no "received" line
    Received(kGsReset);
    GetState() == WaitForCGBA ? EndWait(isupT18, isupT19) : EndWait(isupT20, isupT21);
}

void KGroupSending::StopReq() {
    if (!Received(kGsStopReq))
        return;
    if (GetState() == WaitForCGUA) {
        EndWait(isupT20, isupT21);
        return;
    }
    EndWait(isupT18, isupT19);
    UnblockMarked();
}

// MGBS.

void MaintenanceGroupBlockingUnblockingSending::UnblockMarked() {
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        circuit->GetCSC()->bls.Unblocking(kMaintenanceGroupSending);
}

void MaintenanceGroupBlockingUnblockingSending::BlockingReq() {
    if (!Received(kMgbsBlockingReq))
        return;
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        circuit->GetCSC()->bls.Blocking(kMaintenanceGroupSending);
    Request(R::CGB);
    SaveMessage();
    GetIsup().StartTimer(isupT18);
    GetIsup().StartTimer(isupT19);
    SetState(WaitForCGBA);
}

void MaintenanceGroupBlockingUnblockingSending::UnblockingReq() {
    if (!Received(kMgbsUnblockingReq))
        return;
    Request(R::CGU);
    SaveMessage();
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        circuit->GetCSC()->bls.Unblocking(kMaintenanceGroupSending);
    GetIsup().StartTimer(isupT20);
    GetIsup().StartTimer(isupT21);
    SetState(WaitForCGUA);
}

void MaintenanceGroupBlockingUnblockingSending::CGBA() {
    if (!Received(kMgbsCGBA) || TooManyBits())
        return;
    if (GetState() == Idle) {
        UnexpectedAck(true);
        return;
    }
    EndWait(isupT18, isupT19);
}

void MaintenanceGroupBlockingUnblockingSending::CGUA() {
    if (!Received(kMgbsCGUA) || TooManyBits())
        return;
    if (GetState() == Idle) {
        UnexpectedAck(false);
        return;
    }
    EndWait(isupT20, isupT21);
}

// HGBS.

void HardwareFailureGroupBlockingUnblockingSending::UnblockMarked() {
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        circuit->GetCSC()->hlb.Unblocking(kHardwareGroupSending);
}

void HardwareFailureGroupBlockingUnblockingSending::StopAll() const {
    for (tagIsupTimer timer : {isupT18, isupT19, isupT20, isupT21})
        StopIfRunning(timer);
}

void HardwareFailureGroupBlockingUnblockingSending::BlockingReq() {
    Received(kHgbsBlockingReq);
    StopAll();
    Request(R::CGB);
    SaveMessage();
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true)) {
        circuit->GetCSC()->hlb.Blocking();
        ReleaseCall(*circuit);
    }
    GetIsup().StartTimer(isupT18);
    GetIsup().StartTimer(isupT19);
    SetState(WaitForCGBA);
}

void HardwareFailureGroupBlockingUnblockingSending::UnblockingReq() {
    Received(kHgbsUnblockingReq);
    StopAll();
    Request(R::CGU);
    SaveMessage();
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true))
        circuit->GetCSC()->hlb.Unblocking(kHardwareGroupSending);
    GetIsup().StartTimer(isupT20);
    GetIsup().StartTimer(isupT21);
    SetState(WaitForCGUA);
}

bool HardwareFailureGroupBlockingUnblockingSending::AcknowledgedAsAsked(bool blocking) const {
    const int compared = owner->CompareStatusBits(kHardwareGroupSending);
    if (compared != 1)
        return compared == 0;
    // Additional circuits count only when their local blocking agrees.
    for (ISUPCircuit* circuit : owner->AdditionalCircuitsFromStatus(kHardwareGroupSending))
        if (circuit->GetCSC()->IsLocallyBlocked() != blocking)
            return false;
    return true;
}

void HardwareFailureGroupBlockingUnblockingSending::CGBA() {
    if (!Received(kHgbsCGBA) || TooManyBits())
        return;
    if (GetState() == Idle) {
        UnexpectedAck(true);
        return;
    }
    EndWait(isupT18, isupT19);
    if (AcknowledgedAsAsked(true))
        owner->SendGroupBlockingToCC(kHardware);
}

void HardwareFailureGroupBlockingUnblockingSending::CGUA() {
    if (!Received(kHgbsCGUA) || TooManyBits())
        return;
    if (GetState() == Idle) {
        UnexpectedAck(false);
        return;
    }
    EndWait(isupT20, isupT21);
    if (AcknowledgedAsAsked(false))
        owner->SendGroupUnblockingToCC(kHardware);
}

void HardwareFailureGroupBlockingUnblockingSending::Blocking() {
    if (!Received(kHgbsBlocking))
        return;
    Request(R::CGB);
    SaveMessage();
    GetIsup().StartTimer(isupT18);
    GetIsup().StartTimer(isupT19);
    SetState(WaitForCGBA);
}

// MGBR and HGBR.

KGroupReception::KGroupReception(CircuitSupervisionControl& owner, bool hardware)
    : KMaintenanceProcedure(owner, kReceptionStates, 3), hardware(hardware) {}

bool KGroupReception::Acceptable() {
    const ISUPMessage* current = Circuit().GetCurrentMessage();
    const int range = owner->RangeValue();
    if (current && current->Get<ISUPRangeAndStatus>() && range >= 1 && range <= 31)
        return true;
    Discard();
    return false;
}

void KGroupReception::CGB() {
    if (!Received(kGrCGB) || !Acceptable())
        return;
    const std::vector<ISUPCircuit*> marked = owner->CircuitsFromStatus(true);
    if (!hardware)
        for (ISUPCircuit* circuit : marked)
            if (CallProcessingControl* cpc = circuit->GetCPC())
                cpc->outgoing->Blocking(kGroupBlockingReceived);
    owner->AnswerGroupMessage();
    if (hardware)
        for (ISUPCircuit* circuit : marked)
            ReleaseCall(*circuit);
    SetState(WaitForBlockingResp);
}

void KGroupReception::CGU() {
    if (!Received(kGrCGU) || !Acceptable())
        return;
    owner->AnswerGroupMessage();
    SetState(WaitForUnblockingResp);
}

void KGroupReception::BlockingResp() {
    if (!Received(kGrBlockingResp))
        return;
    Request(R::CGBA);
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true)) {
        CircuitSupervisionControl& csc = *circuit->GetCSC();
        hardware ? csc.hrb.Blocking() : csc.blr.Blocking(kGroupBlockingReceived);
    }
    SetState(Idle);
    owner->SendGroupBlockingToCC(hardware ? kHardware : kMaintenance);
}

void KGroupReception::UnblockingResp() {
    if (!Received(kGrUnblockingResp))
        return;
    for (ISUPCircuit* circuit : owner->CircuitsFromStatus(true)) {
        CircuitSupervisionControl& csc = *circuit->GetCSC();
        hardware ? csc.hrb.Unblocking(kHardwareGroupReception)
                 : csc.blr.Unblocking(kGroupBlockingReceived);
    }
    Request(R::CGUA);
    SetState(Idle);
    owner->SendGroupUnblockingToCC(hardware ? kHardware : kMaintenance);
}

void KGroupReception::Reset() {
    // MGBR takes a reset in every state; HGBR only while answering.
    if (hardware && !Received(kGrResetHardware))
        return;
    if (!hardware)
        Received(kGrResetMaintenance);
    SetState(Idle);
}
