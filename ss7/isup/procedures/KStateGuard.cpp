#include "ss7/isup/procedures/KStateGuard.h"

#include "ss7/isup/procedures/Isup.h"
#include "ss7/isup/procedures/KCircuitLog.h"

void ReceivedLine(unsigned circuit, const char* event, const char* stateName) {
    CircuitLog(Isup::StateLogger(), circuit).Trace("%s received: State(%s)", event, stateName);
}

bool GuardEvent(const KEventRule& rule, unsigned circuit, int state, const char* stateName) {
    ReceivedLine(circuit, rule.event, stateName);
    const KStateSet bit = state >= 0 && state < 32 ? 1u << state : 0;
    if ((rule.states & bit) != 0)
        return true;
    if ((rule.skips & bit) == 0)
        CircuitLog(Isup::StateLogger(), circuit)
            .Trace("%s received in invalid state(%s)", rule.event, stateName);
    return false;
}
