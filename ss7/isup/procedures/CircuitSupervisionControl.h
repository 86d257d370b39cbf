#pragma once
// The container of a circuit's maintenance procedures (Q.764 circuit
// supervision control) and the helpers they share. Built so far: circuit
// blocking and unblocking (BLS, BLR), the hardware failure oriented local
// and remote blocking states (HLB, HRB), circuit reset (CRS, CRR), the
// group blocking, group reset and group query procedures and the continuity
// recheck.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "ss7/isup/procedures/CircuitGroupProcedures.h"
#include "ss7/isup/procedures/ContinuityRecheck.h"
#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/KIsupCodes.h"
#include "ss7/isup/procedures/KMaintenanceProcedure.h"

class CallProcessingControl;
class CircuitSupervisionControl;
class ISUPCircuit;
class ISUPMessage;

// Maintenance blocking sent (BLO and UBL towards the far end, T12 to T15).
class BlockingUnblockingMessageSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForBLA, LocallyBlocked, WaitForUBA };
    explicit BlockingUnblockingMessageSending(CircuitSupervisionControl& owner);
    // Every state but Idle: waiting for BLA or UBA counts as blocked.
    bool IsLocallyMBlocked() const { return GetState() != Idle; }

    void BlockingReq();
    void UnblockingReq();
    void BLA();
    void UBA();
    void T12Expired();
    void T13Expired();
    void T14Expired();
    void T15Expired();
    void Blocking(IsupOrigin origin);
    // While locally blocked only a sent IAM, a reset requested here or a
    // maintenance group blocking sent lifts it.
    void Unblocking(IsupOrigin origin);

private:
    void SendBLO();
    void SendUBL();
};

// Maintenance blocking received (BLO and UBL from the far end).
class BlockingUnblockingMessageReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForBlockingResp, RemotelyBlocked, WaitForUnblockingResp };
    explicit BlockingUnblockingMessageReception(CircuitSupervisionControl& owner);
    bool IsRemotelyMBlocked() const { return GetState() == RemotelyBlocked; }

    void BLO();
    void UBL();
    void BlockingResp();
    void UnblockingResp();
    // Only a group reset requested here or a maintenance group blocking
    // received blocks a circuit that is not remotely blocked yet.
    void Blocking(IsupOrigin origin);
    // While remotely blocked only an IAM, a reset (received or requested
    // here) or a maintenance group unblocking received lifts it.
    void Unblocking(IsupOrigin origin);
};

class HardwareFailureOrientedLocallyBlocking : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, LocallyBlocked };
    explicit HardwareFailureOrientedLocallyBlocking(CircuitSupervisionControl& owner);
    bool IsLocallyHBlocked() const { return GetState() != Idle; }
    void Blocking();
    // A sent IAM, a hardware group unblocking sent or a reset requested
    // here (of the circuit or of its group) lifts it; others do nothing.
    void Unblocking(IsupOrigin origin);
};

class HardwareFailureOrientedRemotelyBlocking : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, RemotelyBlocked };
    explicit HardwareFailureOrientedRemotelyBlocking(CircuitSupervisionControl& owner);
    bool IsRemotelyHBlocked() const { return GetState() == RemotelyBlocked; }
    void Blocking();
    // An IAM, a reset (received or requested here, of the circuit or of
    // its group) or a hardware group unblocking received lifts it; others
    // do nothing.
    void Unblocking(IsupOrigin origin);
};

// Circuit reset sent (RSC towards the far end, T16 and T17).
class CircuitResetSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForRelease };
    explicit CircuitResetSending(CircuitSupervisionControl& owner);

    void ResetReq();
    void Reset();
    void ResetAfterT5Expired();
    void RLC();
    void T16Expired();
    void T17Expired();
    // What started the current reset: 0 Reset, 1 ResetAfterT5Expired,
    // 2 ResetReq.
    uint8_t GetResetFlag() const { return resetFlag; }

private:
    // Every blocking of the circuit is lifted without a message.
    void UnblockAll() const;
    uint8_t resetFlag = 0;
};

// Circuit reset received (RSC from the far end, answered with RLC).
class CircuitResetReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForResponse };
    explicit CircuitResetReception(CircuitSupervisionControl& owner);
    void RSC();
    void ResetComplete();
};

class CircuitSupervisionControl {
public:
    CircuitSupervisionControl(ISUPCircuit& circuit, Isup& isup);
    CircuitSupervisionControl(const CircuitSupervisionControl&) = delete;
    CircuitSupervisionControl& operator=(const CircuitSupervisionControl&) = delete;

    ISUPCircuit& GetCircuit() const { return circuit; }
    Isup& GetIsup() const { return isup; }
    CallProcessingControl* GetCPC() const;

    // Maintenance blocking sent, or hardware failure oriented local blocking.
    bool IsLocallyBlocked() const { return bls.IsLocallyMBlocked() || hlb.IsLocallyHBlocked(); }
    // Maintenance blocking received, or hardware failure oriented remote
    // blocking.
    bool IsRemotelyBlocked() const { return blr.IsRemotelyMBlocked() || hrb.IsRemotelyHBlocked(); }

    // The recheck attempt count: kept as the circuit's continuity check
    // indicator + 1 (8 bits, wrapping), so a cleaned circuit counts 1.
    void SetCheckIndicator(int value);
    int GetCheckIndicator() const;
    // A check failed: 1 becomes 2, 2 becomes 3 (true: the attempts are
    // used up), 3 stays.
    bool CountFailedCheck();

    // Indication Blocking: the current BLO or CGB, else a built BLO.
    void SendBlockingToCC() const;
    // Indication Unblocking (the current UBL or CGU, else a built UBL), only while
    // no other blocking of the far end or hardware blocking holds.
    void SendUnblockingToCC() const;
    // The answer to the current BLO, UBL or RSC (BLA, UBA, RLC) queued to
    // ISUP itself as if the application side had handed it over.
    void AnswerMessage() const;

    // The circuits at positions 0 to the range of the message (the current
    // one when null): the circuit of the message's CIC plus the position,
    // with the group's destination point code. The walk stops at the first
    // position without a circuit; with marked only positions whose status
    // bit is 1.
    std::vector<ISUPCircuit*> CircuitsFromStatus(bool marked,
                                                 const ISUPMessage* message = nullptr) const;
    // The current message's range, 0 without range and status.
    int RangeValue() const;
    // Status bits set at positions 0 to the range of the current message.
    int StatusChange() const;
    // The current acknowledgement against the saved request of the group
    // sending procedure named by its origin (MGBS for
    // MaintenanceGroupSending, else HGBS): -1 missing or other range, or a
    // requested circuit not acknowledged first; 1 an additional circuit
    // first; 0 equal.
    int CompareStatusBits(IsupOrigin sender) const;
    // Positions set in the current acknowledgement and clear in the saved
    // request of that procedure.
    std::vector<ISUPCircuit*> AdditionalCircuitsFromStatus(IsupOrigin sender) const;
    // Indications Blocking and Unblocking with the group's blocking picture: a CGB or CGU
    // of the whole group built by the circuit group, range 30.
    void SendGroupBlockingToCC(uint8_t type) const;
    void SendGroupUnblockingToCC(uint8_t type) const;
    // The acknowledgement of the current CGB or CGU, queued to ISUP itself.
    void AnswerGroupMessage() const;

    BlockingUnblockingMessageSending bls;
    BlockingUnblockingMessageReception blr;
    HardwareFailureOrientedLocallyBlocking hlb;
    HardwareFailureOrientedRemotelyBlocking hrb;
    CircuitResetSending crs;
    CircuitResetReception crr;
    MaintenanceGroupBlockingUnblockingSending mgbs;
    MaintenanceGroupBlockingUnblockingReception mgbr;
    HardwareFailureGroupBlockingUnblockingSending hgbs;
    HardwareFailureGroupBlockingUnblockingReception hgbr;
    CircuitGroupResetSending cgrs;
    CircuitGroupResetReception cgrr;
    ContinuityRecheckSending recheckSending;
    ContinuityRecheckReception recheckReception;
    CircuitGroupQuerySending cqs;
    CircuitGroupQueryReception cqr;

private:
    ISUPCircuit& circuit;
    Isup& isup;
};
