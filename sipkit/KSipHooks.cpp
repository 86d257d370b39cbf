/*
 * Sends the kit's log lines and traps to the installed hooks, or to its own logger and abort.
 * LogLine and Trap both go through Log, so one hook sees everything they write.
 */
#include "sipkit/KSipHooks.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace sipkit {
namespace {

std::mutex hooksLock;
KSipHooks installed;

KLogger& KitLogger() {
    static KLogger logger(klsSIP, 0, "sipkit", "sipkit");
    return logger;
}

}  // namespace

void InstallHooks(const KSipHooks& hooks) {
    std::lock_guard<std::mutex> guard(hooksLock);
    installed = hooks;
}

const KSipHooks& Hooks() { return installed; }

void Log(KLogLevel level, const char* fmt, ...) {
    // vsnprintf cuts longer lines to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (auto hook = installed.log)
        hook(level, text);
    else
        KitLogger().Log(level, "%s", text);
}

void LogLine(KLogLevel level, const char* text) {
    // The text goes in as an argument, so percent signs in it are not read as conversions.
    Log(level, "%s", text);
}

void Trap(uint16_t code, const char* diagnostic) {
    Log(klError, "Stack trap, code: %u (0x%X), diagnostic: \"%.64s\"", code, code,
        diagnostic ? diagnostic : "<P_NIL>");
    if (auto hook = installed.trap)
        hook(code, diagnostic);
    std::abort();
}

}  // namespace sipkit
