#pragma once
// What every kind of level-2 link does alike, whatever blocks it runs: the
// link-context prefix of its log lines, the signal-unit trace that writes a
// unit only when it differs from the last one of its direction, handing a
// unit to the physical side (operation 23) and giving an indication to the
// bound level-3 link.

#include <array>
#include <cstdarg>
#include <cstdint>

#include "ROzozi/KLogger.h"
#include "ROzozi/kstring.h"
#include "ss7/config/Kss7.h"

class KLevel3Link;
class SS7;

namespace level2 {

// One line on logger, prefixed with "|D<device> L<link>| <name>| "; a level
// outside Error..Trace is written as Error.
void WriteLinkLine(KLogger& logger, const config::KMtp2Link& configuration,
                   const rozozi::kstring& name, KLogLevel level, const char* format, va_list args)
    KPRINTF_FORMAT(5, 0);

// The memory of the signal-unit trace, one per link.
class KSignalUnitTrace {
public:
    // True when the unit is to be traced: its header differs from the last
    // unit of its direction, or it is an LSSU whose status differs from the
    // last LSSU status of that direction. Both memories are updated.
    bool Changed(bool transmitted, const uint8_t* data, unsigned length);
    // The trace text of a unit of at least three octets.
    static rozozi::kstring Describe(bool transmitted, const uint8_t* data, unsigned length);

private:
    // Index 0 received, 1 transmitted.
    std::array<std::array<uint8_t, 3>, 2> lastHeader{};
    std::array<int, 2> lastStatus{};
};

// Operation 23 from link index to the physical side, through stack (null:
// the process's stack, created on first use). The facade's result code.
int SendToPhysical(SS7* stack, unsigned index, const uint8_t* data, unsigned length);

// Indications 15 to 19 to level 3: 0 given, 1 without a bound link, 11 for
// any other operation.
int DeliverToLevel3(KLevel3Link* level3, int operation, const uint8_t* data, unsigned length);

}  // namespace level2
