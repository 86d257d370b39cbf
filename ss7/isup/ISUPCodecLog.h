#pragma once
// The loggers of the message codec in the "ss7" log, and its one error form
// for an octet position outside the message.

#include "ROzozi/KLogger.h"

// "ISUP_MSG": messages that are refused or not encoded.
KLogger& ISUPMessageLog();
// "ISUP_PRM": parameters and override texts that are refused.
KLogger& ISUPParameterLog();

// Raises KBaseException "Byte | Out of bounds offset: <index>".
[[noreturn]] void ThrowOutOfBounds(unsigned index);
