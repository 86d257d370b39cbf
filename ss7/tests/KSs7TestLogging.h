#pragma once
// Keeps logging alive for the whole test program (its loggers come and go
// with each stack); the test folders are in place before it logs.

#include "ROzozi/KLogger.h"
#include "tests/support/KTestEnvironment.h"

namespace ss7test {
inline const bool gTestFoldersReady = (rozozi::test::KTestEnvironment::Get(), true);
inline KLogger gKeepLogging(klsSS7, -1, "TEST", "ss7");
}  // namespace ss7test
