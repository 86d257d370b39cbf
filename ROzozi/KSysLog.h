#pragma once
// The operating system's syslog: where the logging core reports its own
// failures (write errors, an unwritable crash.log, a missing log directory).

#include <sys/types.h>

#include <cstddef>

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

// Opens the file that takes the system-log lines in place of the system log
// (KHostSystem::GetSysLogFile) for appending, creating it with the mode: only
// a regular file, never through a link, since a root writer would otherwise
// append to (or create) whatever file a link planted there names. A refused
// file is reported to the system log. -1 when it cannot be or is refused.
int OpenSysLogFile(const char* file, mode_t mode);
// One line appended in one write (O_APPEND), so that processes sharing the
// file never interleave within a line; false when the file was refused.
bool AppendSysLogFile(const char* file, const char* line, size_t length, mode_t mode);
}  // namespace rozozi
