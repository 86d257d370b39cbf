#pragma once
// The ISUP procedures' lines about one circuit start with its id
// ("0x05 | "), in the state log and in the debug log alike.

#include "ROzozi/KLogContext.h"

inline KLogContext CircuitLog(KLogger& logger, unsigned circuit) {
    return KLogContext::Lead(logger, "0x%02x | ", circuit);
}
