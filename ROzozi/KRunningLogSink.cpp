/*
 * Formats a line once and hands it to the installed tap or, without one, to a weak writer that
 * another definition may replace at link time.
 */
#include "ROzozi/KRunningLogSink.h"

#include <atomic>

#include "ROzozi/KRunningLog.h"

namespace {
std::atomic<KRunningLogTap> tap{nullptr};
}

__attribute__((weak)) void KRunningLogWrite(KLogLevel level, const char* text) {
    KRunningLog::Log(level, "%s", text);
}

KRunningLogTap KSetRunningLogTap(KRunningLogTap next) {
    return tap.exchange(next);
}

void KRunningLogLine(KLogLevel level, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    rozozi::kstring text;
    try {
        // A line that cannot be formatted is dropped here.
        text.vFormat(fmt, args);
    } catch (...) {
        va_end(args);
        return;
    }
    va_end(args);
    if (KRunningLogTap current = tap.load())
        current(level, text.c_str());
    else
        KRunningLogWrite(level, text.c_str());
}
