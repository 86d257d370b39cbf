#include "ROzozi/KMsStamper.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace rozozi {

namespace {

#if defined(__x86_64__) || defined(__i386__)
uint64_t TimeStampCounter() {
    return __rdtsc();
}

// CPUID 8000_0007h, EDX bit 8: the counter runs at a constant rate in every
// power state, the same on every processor of the host.
bool InvariantCounter() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000007u)
        return false;
    __cpuid(0x80000007u, eax, ebx, ecx, edx);
    return (edx & (1u << 8)) != 0;
}

KMsStamper::Counter HostCounter() {
    static const KMsStamper::Counter counter = InvariantCounter() ? &TimeStampCounter : nullptr;
    return counter;
}
#else
KMsStamper::Counter HostCounter() {
    return nullptr;
}
#endif

}  // namespace

KMsStamper::KMsStamper() : counter(HostCounter()) {}

uint64_t KMsStamper::Stamp(KClock& clock) {
    if (!counter || !clock.IsSystemClock())
        return clock.NowMs();
    return Read(clock, counter());
}

uint64_t KMsStamper::Read(KClock& clock, uint64_t ticks) {
    lastMs = clock.NowMs();
    lastTicks = ticks;
    if (reuseTicks != 0) {
        measured = &clock;
        return lastMs;
    }
    if (!measuring || lastMs < startMs || ticks < startTicks) {
        measuring = true;
        startMs = lastMs;
        startTicks = ticks;
    } else if (lastMs - startMs >= CalibrationMs) {
        // The millisecond readings are each up to one short: over the span
        // the rate is within a few percent, which the reuse's margin takes.
        reuseTicks = (ticks - startTicks) / (lastMs - startMs) / ReuseDivisor;
        measuring = reuseTicks == 0;
        measured = reuseTicks != 0 ? &clock : nullptr;
        startMs = lastMs;
        startTicks = ticks;
    }
    return lastMs;
}

}  // namespace rozozi
