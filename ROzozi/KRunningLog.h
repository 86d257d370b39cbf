#pragma once
// The running log: threads report their start and stop here. The file is
// named after the executable followed by .running.log.

#include "ROzozi/KLogger.h"

class KRunningLog {
public:
    static void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
};

// The first step of a thread entry function: "Thread started at file ..."
void _NotifyThreadInit(const char* file, const char* function, int line);
