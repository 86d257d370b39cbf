/*
 * Each logger is a function-local static, built on first use, so callers need no set-up call or
 * initialisation order between files.
 */
#include "ss7/isup/ISUPCodecLog.h"

#include "ROzozi/KBaseException.h"

KLogger& ISUPMessageLog() {
    static KLogger logger(klsSS7, klSS7ISUPMessages, "ISUP_MSG", "ss7");
    return logger;
}

KLogger& ISUPParameterLog() {
    static KLogger logger(klsSS7, klSS7ISUPDebug, "ISUP_PRM", "ss7");
    return logger;
}

void ThrowOutOfBounds(unsigned index) {
    throw KBaseException("%s | Out of bounds offset: %d", "Byte", static_cast<int>(index));
}
