#include "ROzozi/KCrashLogger.h"

#include <fcntl.h>

#include <cstdio>

#include "ROzozi/KFileLogWriter.h"
#include "ROzozi/KFolderAt.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KTime.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSysLog.h"

KCrashLogger::KCrashLogger() {
    const rozozi::time::KSystemTime t = rozozi::time::Now();
    char program[1024] = "";
    KHostSystem::GetExeName(program, 1021, false);
    entry = "\n\n***** Pelmo application error *****\n";
    entry.AppendFormat("%02d/%02d/%04d - %02d:%02d:%02d.%03d\n", t.day, t.month, t.year, t.hour,
                       t.minute, t.second, t.milliseconds);
    entry.AppendFormat("PID: %d\n", KHostSystem::GetCurrentProcId());
    entry.AppendFormat("Program: %s\n", program);
    entry += "Message:\n";
}

KCrashLogger::~KCrashLogger() {
    if (entry.empty()) return;
    try {
        const rozozi::kstring path = KLogger::GetLogDirectory() + "crash.log";
        rozozi::kstring refusal;
        FILE* f = rozozi::file::OpenOwnStream(path, O_WRONLY | O_CREAT | O_APPEND, 0666, "a",
                                              refusal);
        if (!f) {
            if (!refusal.empty()) ReportRefusedFile(path, refusal);
            SysLog(klError, entry.c_str());
            return;
        }
        fwrite(entry.data(), 1, entry.size(), f);
        fclose(f);
    } catch (...) {
        // A fatal-error report never throws out of its destructor.
    }
}

void KCrashLogger::Log(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    try {
        vLog(fmt, args);
    } catch (...) {
        va_end(args);
        throw;
    }
    va_end(args);
}

void KCrashLogger::vLog(const char* fmt, va_list args) {
    entry += "\t";
    entry.vAppendFormat(fmt, args);
    entry += "\n";
}
