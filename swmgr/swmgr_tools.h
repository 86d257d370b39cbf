#pragma once
// The three switch tools as functions, so that tests run them in process
// on the simulator's transport; each program's main only calls its own.

#include <cstdint>

#include "swmgr/marvell.h"
#include "swmgr/marvell_ops.h"

int swmgr_dump_main(int argc, char** argv);
int swmgr_vlan_main(int argc, char** argv);
// passes: 0 samples until the process is stopped; tests give a number.
// pause: between passes (a second in the program).
int swmgr_monitor_main(int argc, char** argv, unsigned passes = 0, void (*pause)() = nullptr);

namespace swmgr {

// The usage lines after the title that swmgr-dump and swmgr-monitor share.
extern const char* const kPortToolUsage[3];

// "ERROR: <message>\n\n" when a message is given (formatted into a
// 4096-byte buffer), then the tool's usage lines.
void PrintUsage(const char* const* lines, const char* exeName, const char* format, va_list arguments);

// A counter as the switch sent it (big-endian) in host order.
uint32_t Counter(const marvell_mib_t& mib, int index);
// A 64-bit octet count from its high and low counters.
uint64_t Octets(const marvell_mib_t& mib, int high, int low);

// The later arguments of swmgr-dump and swmgr-monitor: target devices and
// "no-port-translation"; 0, or the exit status after the usage message.
int ParseDumpArguments(int argc, char** argv, uint16_t* target,
                       void (*usage)(const char* format, ...));

}  // namespace swmgr
