#pragma once
// What the thread makes of the packet engine's counters in full offload:
// every 12 ms pass reads the counters; an underrun of the network receive
// buffer is reported (then kept quiet for about half a second), and the
// averages of eight passes judge what caused it.

#include <cstdint>

#include "pelmo_am17.h"

class KLogger;

namespace voxd {

class KOffloadWatch {
public:
    static constexpr uint32_t PassMs = 12;
    static constexpr int QuietPasses = 42;
    static constexpr int Samples = 8;

    // blockBytes: one block's samples; the marks follow from it.
    KOffloadWatch(uint32_t blockBytes, int packetsPerBlock, KLogger& logger, int device);

    // A new session: the counters start over (the rings and the unstable
    // report stay).
    void Restart();
    // One pass with the counters read.
    void Pass(const KmcaspPruStatus& status);

    uint32_t HighMark() const { return high; }
    uint32_t LowMark() const { return low; }

private:
    void Evaluate(uint32_t fillAverage, int32_t differenceAverage);

    const uint32_t high;
    const uint32_t low;
    const int packetsPerBlock;
    KLogger& logger;
    const int device;

    uint32_t n = 0;
    int quiet = 0;
    int evaluation = 0;
    bool unstableReported = false;
    uint32_t lastUnderruns = 0;
    uint32_t fillAtUnderrun = 0;
    int32_t differenceAtUnderrun = 0;
    uint32_t fillAverage = 0;
    int32_t differenceAverage = 0;
    uint32_t fills[Samples]{};
    int32_t differences[Samples]{};
};

}  // namespace voxd
