#include "ROzozi/KCrashLogger.h"

#include <cstdio>

#include "ROzozi/KLogPlatform.h"
#include "ROzozi/KLogger.h"
#include "ROzozi/KSysLog.h"

namespace lp = rozozi::logplatform;

KCrashLogger::KCrashLogger() {
    const lp::LocalTime t = lp::Now();
    std::string program = lp::ExeName();
    if (program.size() > 1020) program.resize(1020);
    entry = "\n\n***** Pelmo application error *****\n";
    entry.AppendFormat("%02d/%02d/%04d - %02d:%02d:%02d.%03d\n", t.day, t.month, t.year, t.hour,
                       t.minute, t.second, t.millisecond);
    entry.AppendFormat("PID: %d\n", lp::ProcessId());
    entry.AppendFormat("Program: %s\n", program.c_str());
    entry += "Message:\n";
}

KCrashLogger::~KCrashLogger() {
    if (entry.empty()) return;
    try {
        const rozozi::kstring path = KLogger::GetLogDirectory() + "crash.log";
        FILE* f = fopen(path.c_str(), "a");
        if (!f) {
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
