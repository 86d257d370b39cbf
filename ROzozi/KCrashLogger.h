#pragma once
// A self-contained fatal-error entry for crash.log, written with one
// open-write-close, independent of the log manager, the writers and their
// locks, so that it works even after the logging system has ended.

#include <cstdarg>

#include "ROzozi/kstring.h"

class KCrashLogger {
public:
    // Builds the head of the entry: title, time, process id and program.
    KCrashLogger();
    // Appends the entry to crash.log; when that cannot be opened the whole
    // entry goes to syslog at error priority.
    ~KCrashLogger();
    KCrashLogger(const KCrashLogger&) = delete;
    KCrashLogger& operator=(const KCrashLogger&) = delete;

    // Appends a tab, the formatted text and a line end.
    void Log(const char* fmt, ...) KPRINTF_FORMAT(2, 3);
    void vLog(const char* fmt, va_list args) KPRINTF_FORMAT(2, 0);

private:
    rozozi::kstring entry;
};
