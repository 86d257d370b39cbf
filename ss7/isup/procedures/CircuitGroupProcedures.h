#pragma once
// The group maintenance procedures of a circuit's supervision control: group
// blocking and unblocking (Q.764 2.8.2, maintenance and hardware failure
// oriented, sending and reception), group reset (Q.764 2.10.3.2) and the
// circuit group query (Q.764 2.10.4). Each acts on the circuits that the
// range of the group message on its circuit covers, through their own
// per-circuit procedures.

#include <memory>
#include <vector>

#include "ss7/isup/procedures/KMaintenanceProcedure.h"

class ISUPMessage;

// What the two group blocking sending procedures share: the saved request,
// which their repetitions retransmit.
class KGroupSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForCGBA, WaitForCGUA };
    explicit KGroupSending(CircuitSupervisionControl& owner);
    virtual ~KGroupSending();
    // Replaces the saved message with a copy of the circuit's current one.
    void SaveMessage();
    const ISUPMessage* SavedMessage() const { return savedMessage.get(); }

    // Every expiry of T18 to T21 is offered to both sending procedures;
    // only the one waiting acts.
    void T18Expired();
    void T19Expired();
    void T20Expired();
    void T21Expired();
    void Reset();
    void StopReq();

protected:
    // A CGBA (blocking) or CGUA received in Idle: dropped unless it marks
    // a circuit whose local blocking it could acknowledge.
    void UnexpectedAck(bool blocking);
    // Lifts this kind's local blocking of the marked circuits.
    virtual void UnblockMarked() = 0;
    // The saved message, when there is one, becomes the current message.
    void Restore();
    bool Repeat(const char* event, State waiting, IsupRequest request, tagIsupTimer restart,
                tagIsupTimer stop);
    // An acknowledgement with more than 32 status bits set is dropped.
    bool TooManyBits();
    void EndWait(tagIsupTimer shortTimer, tagIsupTimer longTimer);

private:
    std::unique_ptr<ISUPMessage> savedMessage;
};

// Maintenance oriented group blocking sent (CGB/CGU type 0, T18 to T21).
class MaintenanceGroupBlockingUnblockingSending : public KGroupSending {
public:
    explicit MaintenanceGroupBlockingUnblockingSending(CircuitSupervisionControl& owner)
        : KGroupSending(owner) {}
    void BlockingReq();
    void UnblockingReq();
    void CGBA();
    void CGUA();

private:
    void UnblockMarked() override;
};

// Hardware failure oriented group blocking sent (CGB/CGU type 1).
class HardwareFailureGroupBlockingUnblockingSending : public KGroupSending {
public:
    explicit HardwareFailureGroupBlockingUnblockingSending(CircuitSupervisionControl& owner)
        : KGroupSending(owner) {}
    void BlockingReq();
    void UnblockingReq();
    void CGBA();
    void CGUA();
    void Blocking();

private:
    void UnblockMarked() override;
    void StopAll() const;
    // The acknowledgement covers the request exactly, or adds circuits
    // whose local blocking agrees with it.
    bool AcknowledgedAsAsked(bool blocking) const;
};

// Group blocking received (CGB/CGU from the far end, answered by CGBA/CGUA).
class KGroupReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForBlockingResp, WaitForUnblockingResp };
    explicit KGroupReception(CircuitSupervisionControl& owner, bool hardware);
    void CGB();
    void CGU();
    void BlockingResp();
    void UnblockingResp();
    void Reset();

private:
    // Range 1 to 31 present; else the message is discarded.
    bool Acceptable();
    bool hardware;
};

class MaintenanceGroupBlockingUnblockingReception : public KGroupReception {
public:
    explicit MaintenanceGroupBlockingUnblockingReception(CircuitSupervisionControl& owner)
        : KGroupReception(owner, false) {}
};

class HardwareFailureGroupBlockingUnblockingReception : public KGroupReception {
public:
    explicit HardwareFailureGroupBlockingUnblockingReception(CircuitSupervisionControl& owner)
        : KGroupReception(owner, true) {}
};

// Group reset sent (GRS towards the far end, T22 and T23).
class CircuitGroupResetSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForGRA };
    explicit CircuitGroupResetSending(CircuitSupervisionControl& owner);
    ~CircuitGroupResetSending();
    void ResetReq();
    void GRA();
    void T22Expired();
    void T23Expired();
    void StopReq();

private:
    bool MatchGRSCircuits() const;
    // The three unblockings without a message on every circuit of the range.
    void UnblockRange() const;
    void Restore();
    std::unique_ptr<ISUPMessage> savedMessage;
};

// Group reset received (GRS from the far end, answered by GRA).
class CircuitGroupResetReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForGroupResetComplete };
    explicit CircuitGroupResetReception(CircuitSupervisionControl& owner);
    ~CircuitGroupResetReception();
    void GRS();
    // The GRA (queued by GRS, or the application's) is transmitted, once
    // every call of the range has completed its reset; until then it is
    // held.
    void ResetComplete();
    void EditStatusFieldConcerningMBlocking();
    // Call processing has completed the reset of the call on the circuit
    // (Q.764 2.10.3.2): it reaches the reception whose GRS covers it, which
    // sends its held GRA once the last call of its range is done.
    static void CallResetComplete(ISUPCircuit& circuit);

private:
    void CallDone();
    // The circuits of the GRS's range, and how many of them still carry a
    // call whose reset waits for the application side.
    std::vector<ISUPCircuit*> rangeCircuits;
    unsigned resettingCalls = 0;
    std::unique_ptr<ISUPMessage> heldGra;
};

// Circuit group query received (CQM answered by CQR).
class CircuitGroupQueryReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForQueryResp };
    explicit CircuitGroupQueryReception(CircuitSupervisionControl& owner);
    void CQM();
    void QueryResp();

private:
    void SendCircuitGroupQueryResponse();
    void EditCircuitGroupQueryResponse();
};

// Circuit group query sent (CQM towards the far end, T28).
class CircuitGroupQuerySending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForCQR };
    explicit CircuitGroupQuerySending(CircuitSupervisionControl& owner);
    void QueryReq();
    void CQR();
    void T28Expired();

private:
    void CheckCircuitGroupQueryResponse();
};
