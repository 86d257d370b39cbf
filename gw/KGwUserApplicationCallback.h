#pragma once
// The entry points the SIP stack kit calls: the application entity's
// receiver and initialiser, and the hooks for trace text, thread starts and
// traps. A stack start (KStackConfig) names them.

#include <cstdint>

struct message;

// Does nothing: the gateway needs no step when the stack makes its entity.
void KGwUserApplicationInit();
// Every message for the application entity, under the manager mutex:
// stack management to ReceiveFromSM, session control to ReceiveFromSSC.
// Frees the message when asked, except the configuration request, which
// goes back as its confirm. Always 2.
int KGwUserApplicationCallback(message* msg);
// Collects trace text; each completed non-empty line is logged with "*"
// in front, text after the last line feed waits for the next call.
void KGwUserApplicationLogTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The stack's own log lines at their level; 0 without a format.
int KGwUserApplicationLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The first step of every thread the stack starts.
void KGwNotifyThreadInit();
// Memory debugging of the stack's blocks (sipkit/KSipMemDebug.h).
// Empties the stack's list of debug descriptors.
void mem_debug_init();
// Nothing to do when a block is freed: the stack unlists it itself.
void mem_free_debug();
// Prints the listed blocks of one type to standard output: every one from
// the oldest for a negative count, else the last `count` towards the newest.
void mem_debug_print(int type, int count);
// Fills the descriptor of a new block (`size` counts data and descriptor);
// without the stack's debug option only its first word, with 0.
void mem_alloc_debug(uint32_t size, uint8_t type, void* block, int line, const char* file);
// Prints the trap and aborts: a stack that trapped must not look like a
// clean exit to whoever watches the process.
[[noreturn]] void process_trap_event(uint16_t code, const char* diagnostic);
