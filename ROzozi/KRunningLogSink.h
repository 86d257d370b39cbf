#pragma once
// Where the operating-system layer and the thread objects write their lines
// of the running log (thread starts and ends, escaped exceptions, scheduling
// and priority changes).
//
// KRunningLogWrite has a weak default in KRunningLogSink.cpp that writes
// the line to the running log (KRunningLog::Log). Tests observe the lines by
// installing a tap, which then takes every line instead.

#include "ROzozi/KLogger.h"

void KRunningLogWrite(KLogLevel level, const char* text);

using KRunningLogTap = void (*)(KLogLevel level, const char* text);
// Installs the tap (null removes it); returns the previous one.
KRunningLogTap KSetRunningLogTap(KRunningLogTap tap);

// Formats a line and hands it to the tap, or else to KRunningLogWrite.
void KRunningLogLine(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
