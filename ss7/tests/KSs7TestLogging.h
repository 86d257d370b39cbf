#pragma once
// Keeps logging alive for the whole test program: its loggers come and go
// with each stack.

#include "ROzozi/KLogger.h"

namespace ss7test {
inline KLogger gKeepLogging(klsSS7, -1, "TEST", "ss7");
}
