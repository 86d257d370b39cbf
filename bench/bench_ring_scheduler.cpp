// links: vx9_core
// One quantum of the FXS ring scheduler with 1000 registered lines, 480 of
// them ringing, against the 10 ms that separate two quanta at the least.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "VX9/CallerId/InterfaceCallerId.h"
#include "VX9/FXS/FxsRingInterface.h"
#include "VX9/FXS/KFXSRingThread.h"

namespace {

class KNoCallerId : public InterfaceCIdGenerator {
public:
    bool isCallerIdentified() override { return false; }
    bool isBeforeRing() override { return false; }
    int16_t getNumOfSkippedRings() override { return 0; }
    uint32_t getCallerIdDuration() override { return 0; }
    uint32_t getGuardTime() override { return 0; }
    int setParameters(KMakeCallParams*) override { return 0; }
    int sendCallerId() override { return 0; }
};

KNoCallerId noCallerId;

// Records how often the ring is switched, as a board's message handler
// would send a command.
class KRecordingLine : public FxsRingInterface {
public:
    KRecordingLine() : FxsRingInterface(noCallerId) {}
    void RingOn() override { ++switched; }
    void RingOff() override { ++switched; }
    bool IsRingingState() override { return ringing; }
    bool ringing = false;
    uint64_t switched = 0;
};

void Quantum(benchmark::State& state) {
    KFXSRingThread& scheduler = KFXSRingThread::instance();
    std::vector<std::unique_ptr<KRecordingLine>> lines;
    for (int n = 0; n < 1000; ++n) {
        lines.push_back(std::make_unique<KRecordingLine>());
        scheduler.addLine(0, *lines.back(), 15);
    }
    int ringing = 0;
    for (int n = 0; n < 1000 && ringing < 480; ++n) {
        if (n % 25 >= 12)
            continue;
        KRecordingLine& line = *lines[static_cast<size_t>(n)];
        line.setCadence(RingCadence(std::vector<uint32_t>{1000, 4000}));
        line.ringing = true;
        ringing += line.startRing(false) ? 1 : 0;
    }
    uint32_t elapsed = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scheduler.Quantum(elapsed));
        // Steps of 10 ms walk the lines through their cadences.
        elapsed = 10;
    }
    state.counters["ringing"] = ringing;
    KFXSRingThread::destroy();
}
BENCHMARK(Quantum);

}  // namespace

BENCHMARK_MAIN();
