#pragma once
// The container of a circuit's maintenance procedures. So far it holds the
// blocking states that the circuit's status, the group messages and MTP
// resume read and write: maintenance blocking sent and received (BLS, BLR)
// and the hardware failure oriented local and remote blocking (HLB, HRB).

#include <cstdint>

class CircuitSupervisionControl;
class ISUPCircuit;
class Isup;

// One maintenance procedure's state and its owner; a real state change
// writes both state names.
class KMaintenanceProcedure {
public:
    KMaintenanceProcedure(CircuitSupervisionControl& owner, const char* const* stateNames,
                          int stateCount)
        : owner(&owner), names(stateNames), count(stateCount) {}
    int GetState() const { return state; }
    void SetState(int next);
    const char* StateName(int value) const;

protected:
    CircuitSupervisionControl* owner;

private:
    const char* const* names;
    int count;
    int state = 0;
};

class BlockingUnblockingMessageSending : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForBLA, LocallyBlocked, WaitForUBA };
    explicit BlockingUnblockingMessageSending(CircuitSupervisionControl& owner);
    // Every state but Idle: waiting for BLA or UBA counts as blocked.
    bool IsLocallyMBlocked() const { return GetState() != Idle; }
};

class BlockingUnblockingMessageReception : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, WaitForBlockingResp, RemotelyBlocked, WaitForUnblockingResp };
    explicit BlockingUnblockingMessageReception(CircuitSupervisionControl& owner);
    bool IsRemotelyMBlocked() const { return GetState() == RemotelyBlocked; }
};

class HardwareFailureOrientedLocallyBlocking : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, LocallyBlocked };
    explicit HardwareFailureOrientedLocallyBlocking(CircuitSupervisionControl& owner);
    bool IsLocallyHBlocked() const { return GetState() != Idle; }
};

class HardwareFailureOrientedRemotelyBlocking : public KMaintenanceProcedure {
public:
    enum State { Idle = 0, RemotelyBlocked };
    explicit HardwareFailureOrientedRemotelyBlocking(CircuitSupervisionControl& owner);
    bool IsRemotelyHBlocked() const { return GetState() == RemotelyBlocked; }
};

class CircuitSupervisionControl {
public:
    CircuitSupervisionControl(ISUPCircuit& circuit, Isup& isup);
    CircuitSupervisionControl(const CircuitSupervisionControl&) = delete;
    CircuitSupervisionControl& operator=(const CircuitSupervisionControl&) = delete;

    ISUPCircuit& GetCircuit() const { return circuit; }
    Isup& GetIsup() const { return isup; }

    // Maintenance blocking sent, or hardware failure oriented local blocking.
    bool IsLocallyBlocked() const {
        return bls.IsLocallyMBlocked() || hlb.IsLocallyHBlocked();
    }
    // Maintenance blocking received, or hardware failure oriented remote
    // blocking.
    bool IsRemotelyBlocked() const {
        return blr.IsRemotelyMBlocked() || hrb.IsRemotelyHBlocked();
    }

    BlockingUnblockingMessageSending bls;
    BlockingUnblockingMessageReception blr;
    HardwareFailureOrientedLocallyBlocking hlb;
    HardwareFailureOrientedRemotelyBlocking hrb;

private:
    ISUPCircuit& circuit;
    Isup& isup;
};
