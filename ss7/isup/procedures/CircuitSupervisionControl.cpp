#include "ss7/isup/procedures/CircuitSupervisionControl.h"

#include "ss7/isup/ISUPCircuit.h"
#include "ss7/isup/procedures/Isup.h"

namespace {

const char* const kBlsStates[] = {"Idle", "Wait For BLA", "Locally Blocked", "Wait For UBA"};
const char* const kBlrStates[] = {"Idle", "Wait For Blocking Resp.", "Remotely Blocked",
                                  "Wait For Unblocking Resp."};
const char* const kHlbStates[] = {"Idle", "Locally Blocked"};
const char* const kHrbStates[] = {"Idle", "Remotely Blocked"};

}  // namespace

const char* KMaintenanceProcedure::StateName(int value) const {
    return value >= 0 && value < count ? names[value] : "Unknown value";
}

void KMaintenanceProcedure::SetState(int next) {
    if (next == state)
        return;
    Isup::StateLogger().Trace("0x%02x | %s = %s -> %s", owner->GetCircuit().GetId(), "SetState",
                              StateName(state), StateName(next));
    state = next;
}

BlockingUnblockingMessageSending::BlockingUnblockingMessageSending(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kBlsStates, 4) {}

BlockingUnblockingMessageReception::BlockingUnblockingMessageReception(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kBlrStates, 4) {}

HardwareFailureOrientedLocallyBlocking::HardwareFailureOrientedLocallyBlocking(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kHlbStates, 2) {}

HardwareFailureOrientedRemotelyBlocking::HardwareFailureOrientedRemotelyBlocking(
    CircuitSupervisionControl& owner)
    : KMaintenanceProcedure(owner, kHrbStates, 2) {}

CircuitSupervisionControl::CircuitSupervisionControl(ISUPCircuit& circuit, Isup& isup)
    : bls(*this), blr(*this), hlb(*this), hrb(*this), circuit(circuit), isup(isup) {}
