// Interim logger: lines go to the standard error stream when PELMO_LOG_STDERR
// is set, until the file writers and the log filter take over.
#include "ROzozi/KLogger.h"

#include <cstdio>
#include <cstdlib>

int KLogger::LOG_DEVICE_WIDTH = 1;
int KLogger::LOG_CHANNEL_WIDTH = 2;

namespace {
bool ToStderr() {
    static const bool on = getenv("PELMO_LOG_STDERR") != nullptr;
    return on;
}
rozozi::kstring FormatV(const char* fmt, va_list args) {
    rozozi::kstring s;
    s.vFormat(fmt, args);
    return s;
}
}  // namespace

KLogger::KLogger(KLogSource src, int opts, const char* mod, const char*, int flags, bool lazy)
    : module(mod), showModule(flags & 16), lazyTrace(lazy), source(src), options(opts) {}

KLogger::~KLogger() = default;

bool KLogger::IsActive(KLogLevel level) const { return level != klTrace; }

void KLogger::Write(KLogLevel level, const rozozi::kstring& entry) {
    if (!ToStderr() || entry.empty()) return;
    int l = level < 0 || level > 4 ? 0 : level;
    fprintf(stderr, "%c|%-8s%s%s\n", "EWINT"[l], module.c_str(), entry.c_str(),
            context.empty() ? "" : rozozi::fstring(" (%s)", context.c_str()).c_str());
}

#define KLOGGER_FORWARD(level, prefix, ...)               \
    do {                                                  \
        if (!IsActive(level)) return;                     \
        va_list args;                                     \
        va_start(args, fmt);                              \
        rozozi::kstring entry = prefix;                   \
        entry += FormatV(fmt, args);                      \
        va_end(args);                                     \
        Write(level, entry);                              \
    } while (0)

void KLogger::Log(KLogLevel level, const char* fmt, ...) { KLOGGER_FORWARD(level, "| "); }
void KLogger::vLog(KLogLevel level, const char* fmt, va_list args) {
    if (!IsActive(level)) return;
    Write(level, rozozi::kstring("| ") + FormatV(fmt, args));
}
void KLogger::Error(const char* fmt, ...) { KLOGGER_FORWARD(klError, "| "); }
void KLogger::Warning(const char* fmt, ...) { KLOGGER_FORWARD(klWarning, "| "); }
void KLogger::Info(const char* fmt, ...) { KLOGGER_FORWARD(klInfo, "| "); }
void KLogger::Notice(const char* fmt, ...) { KLOGGER_FORWARD(klNotice, "| "); }
void KLogger::Trace(const char* fmt, ...) { KLOGGER_FORWARD(klTrace, "| "); }
void KLogger::Log(KLogLevel level, const rozozi::kstring& text) {
    if (IsActive(level)) Write(level, text);
}
void KLogger::LogBinary(KLogLevel level, const rozozi::kstring& text) { Log(level, text); }
void KLogger::LogDev(KLogLevel level, int device, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*d| ", LOG_DEVICE_WIDTH, device));
}
void KLogger::vLogDev(KLogLevel level, int device, const char* fmt, va_list args) {
    if (!IsActive(level)) return;
    Write(level, rozozi::fstring("|D%0*d| ", LOG_DEVICE_WIDTH, device) + FormatV(fmt, args));
}
void KLogger::LogChannel(KLogLevel level, int device, int channel, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*d C%0*d| ", LOG_DEVICE_WIDTH, device,
                                           LOG_CHANNEL_WIDTH, channel));
}
void KLogger::LogLink(KLogLevel level, int device, int link, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*d L%d| ", LOG_DEVICE_WIDTH, device, link));
}
void KLogger::LogDsp(KLogLevel level, int device, int dsp, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*d P%c| ", LOG_DEVICE_WIDTH, device, 'A' + dsp));
}
void KLogger::LogCall(KLogLevel level, int call, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|K%d| ", call));
}
void KLogger::LogNai(KLogLevel level, int nai, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|N%d| ", nai));
}
void KLogger::LogNaiAndCall(KLogLevel level, int nai, int call, const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|N%d K%d| ", nai, call));
}
void KLogger::LogChanAndCall(KLogLevel level, int device, int channel, int call, const char* fmt,
                             ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*d C%0*d K%d| ", LOG_DEVICE_WIDTH, device,
                                           LOG_CHANNEL_WIDTH, channel, call));
}
void KLogger::LogLinkAndCall(KLogLevel level, unsigned device, unsigned link, int call,
                             const char* fmt, ...) {
    KLOGGER_FORWARD(level, rozozi::fstring("|D%0*u L%u K%d| ", LOG_DEVICE_WIDTH, device, link, call));
}

bool KLogger::IsOptionActive(KLogSource, unsigned int) { return false; }
rozozi::kstring KLogger::GetLogDirectory() {
    const char* dir = getenv("PELMO_LOG_DIR");
    return rozozi::kstring(dir ? dir : "/var/log/pelmo") + "/";
}
void KLogger::SystemLog(KLogLevel, const char*, ...) {}
void KLogger::InternalLog(KLogLevel, const char*, ...) {}
