#include "ss7/isup/procedures/KStateGuard.h"

#include "ss7/isup/procedures/Isup.h"

void ReceivedLine(unsigned circuit, const char* event, const char* stateName) {
    Isup::StateLogger().Trace("0x%02x | %s received: State(%s)", circuit, event, stateName);
}

bool GuardEvent(const KEventRule& rule, unsigned circuit, int state, const char* stateName) {
    ReceivedLine(circuit, rule.event, stateName);
    const KStateSet bit = state >= 0 && state < 32 ? 1u << state : 0;
    if ((rule.states & bit) != 0)
        return true;
    if ((rule.skips & bit) == 0)
        Isup::StateLogger().Trace("0x%02x | %s received in invalid state(%s)", circuit, rule.event,
                                  stateName);
    return false;
}
