#pragma once
// Milliseconds of a clock for one thread that stamps many items in a row (a
// board's reading thread stamps every event buffer it reads, thousands a
// second on a busy board). Reading the system's clock costs that thread more
// than the rest of a buffer's first pass; the processor's time-stamp counter
// costs a fraction of it. So the clock is read again only once the counter
// says that an eighth of a millisecond may have passed since the last
// reading: a stamp is never more than that behind the clock, well inside the
// millisecond that the users of the stamps (tone and DTMF timing) count in.
//
// Only the system's clock is stamped that way, and only where the counter
// runs at a constant rate on every processor; a virtual clock, or a host
// without such a counter, is read at every stamp. The counter's rate is
// measured against the clock over its first readings; until then every stamp
// reads the clock. A counter that moved back (another processor's) or too far
// makes the next stamp read the clock.

#include <cstdint>

#include "ROzozi/KClock.h"

namespace rozozi {

class KMsStamper {
public:
    using Counter = uint64_t (*)();
    // The span over which the counter's rate is measured.
    static constexpr uint64_t CalibrationMs = 64;
    // A reading serves for this fraction of a millisecond at most.
    static constexpr uint64_t ReuseDivisor = 8;

    // The processor's counter where it is usable, else none.
    KMsStamper();
    // For tests: the counter given (null: none).
    explicit KMsStamper(Counter counter) : counter(counter) {}

    // Inline: the stamp of nearly every buffer is the counter's reading and
    // a compare.
    uint64_t NowMs(KClock& clock) {
        if (&clock == measured) {
            const uint64_t ticks = counter();
            // Unsigned: a counter behind the last reading gives a large span.
            if (ticks - lastTicks < reuseTicks)
                return lastMs;
            return Read(clock, ticks);
        }
        return Stamp(clock);
    }

private:
    uint64_t Stamp(KClock& clock);
    uint64_t Read(KClock& clock, uint64_t ticks);

    Counter counter;
    // The system's clock once the counter's rate against it is known: the
    // only clock whose readings are reused.
    KClock* measured = nullptr;
    uint64_t lastMs = 0;
    uint64_t lastTicks = 0;
    // Counter ticks during which a reading serves; 0 until measured.
    uint64_t reuseTicks = 0;
    bool measuring = false;
    uint64_t startMs = 0;
    uint64_t startTicks = 0;
};

}  // namespace rozozi
