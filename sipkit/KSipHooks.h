#pragma once
// The application's hooks: the kit logs, announces its threads, shows every
// message it moves to the capture hook, and traps through them. Hooks left
// empty fall back to the kit's own (a "sipkit" log; a trap that logs at
// error level and aborts).

#include <cstdint>

#include "ROzozi/KLogger.h"

struct message;

namespace sipkit {

struct KSipHooks {
    // One formatted line at a KLogLevel.
    void (*log)(int level, const char* text) = nullptr;
    // Called first by every thread the kit starts.
    void (*threadInit)() = nullptr;
    // Kind 'I' (taken from the server's own queue) or 'R' (sent from another
    // thread); 1 for an 'R' message means consumed: the kit drops it.
    int (*capture)(char kind, message* msg) = nullptr;
    // Must not return; if it does, the kit aborts all the same.
    void (*trap)(uint16_t code, const char* diagnostic) = nullptr;
    // Memory debugging (KSipMemDebug.h): the list is emptied at the stack's
    // start; every block the kit allocates is offered with its size
    // (data and descriptor), type, address and source line; every free is
    // announced.
    void (*memDebugInit)() = nullptr;
    void (*memAllocDebug)(uint32_t size, uint8_t type, void* block, int line,
                          const char* file) = nullptr;
    void (*memFreeDebug)() = nullptr;
};

void InstallHooks(const KSipHooks& hooks);
const KSipHooks& Hooks();

void Log(KLogLevel level, const char* fmt, ...) KPRINTF_FORMAT(2, 3);
// One whole line through Log: the sink of the kit's log contexts.
void LogLine(KLogLevel level, const char* text);
// Logs at error level and ends the process with a failure (never status 0).
[[noreturn]] void Trap(uint16_t code, const char* diagnostic);

}  // namespace sipkit
