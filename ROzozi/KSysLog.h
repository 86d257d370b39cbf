#pragma once
// The operating system's syslog: where the logging core reports its own
// failures (write errors, an unwritable crash.log, a missing log directory).

#include "ROzozi/KLogger.h"

// Sends the text with the priority error for Error, warning for Warning and
// notice for every other level.
void SysLog(KLogLevel level, const char* text);

namespace rozozi {
// A receiver that replaces syslog, for programs that must see those reports
// (a test that checks them). Returns the receiver it replaces; null restores
// the real syslog.
using KSysLogHook = void (*)(int priority, const char* text);
KSysLogHook SetSysLogHook(KSysLogHook hook);
}  // namespace rozozi
