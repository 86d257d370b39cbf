// links: vx9_ss7
// Level 2 across a looped pair of links: MSUs per second through the
// 64 kbit/s pacer against the line rate of the timeslot, and the cost of
// one received signal unit without pacing.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/tests/KSs7Loopback.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace {

using namespace ss7test;

constexpr unsigned kLineRate = 64000;
constexpr size_t kMsuOctets = 50;

// Counts the MSUs that reach level 3 and wakes a waiter.
class KCountingLevel3 : public KLevel3Link {
public:
    void OutOfService() override {}
    void RemoteProcessorOutage() override {}
    void RemoteProcessorRecovered() override {}
    void InService() override { Add(inService); }
    void ReceivedMessage(const uint8_t*, unsigned) override { Add(received); }
    bool WaitFor(size_t& counter, size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return counter >= n; });
    }
    size_t received = 0;
    size_t inService = 0;

private:
    void Add(size_t& counter) {
        std::lock_guard<std::mutex> hold(mutex);
        ++counter;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
};

void PacedLoopback(benchmark::State& state) {
    auto section = Section(
        "Mtp2:\n"
        "  - a: {Device: 1, Link: 0, Timers: {ProvingNormal: 100}}\n"
        "  - b: {Device: 1, Link: 1, Timers: {ProvingNormal: 100}}\n");
    SS7 stack;
    stack.LoadAndCheckConfigs(*section);
    KCountingLevel3 a, b;
    stack.GetMtp2(0u)->SetMtp3(&a);
    stack.GetMtp2(1u)->SetMtp3(&b);
    KSs7Loopback loopback(stack);
    loopback.Cable(0, 1);
    loopback.SetLineRate(kLineRate);
    stack.GetMtp2(0u)->Start();
    stack.GetMtp2(1u)->Start();
    if (!a.WaitFor(a.inService, 1, std::chrono::seconds(10)) ||
        !b.WaitFor(b.inService, 1, std::chrono::seconds(10))) {
        state.SkipWithError("the looped links did not align");
        return;
    }
    Bytes payload = Payload(kMsuOctets, 7);
    const size_t batch = static_cast<size_t>(state.range(0));
    size_t total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            stack.GetMtp2(0u)->MessageForTransmission(payload.data(), unsigned(payload.size()));
        total += batch;
        if (!b.WaitFor(b.received, total, std::chrono::seconds(30))) {
            state.SkipWithError("MSUs were lost");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(total));
    const double frameMicros = double(KSs7Loopback::FrameMicros(kMsuOctets + 3, kLineRate));
    state.counters["line_rate_msu_per_s"] = 1e6 / frameMicros;
}
BENCHMARK(PacedLoopback)->Arg(100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One MSU after another into a link in service, each a fresh malloc
// buffer as the physical side hands it over.
void ReceivedSignalUnit(benchmark::State& state) {
    KMtp2Bench bench;
    bench.BringIntoService();
    class : public KLevel3Link {
        void OutOfService() override {}
        void RemoteProcessorOutage() override {}
        void RemoteProcessorRecovered() override {}
        void InService() override {}
        void ReceivedMessage(const uint8_t* data, unsigned) override {
            benchmark::DoNotOptimize(data);
        }
    } sink;
    bench.link().SetMtp3(&sink);
    Bytes unit = Msu(127, 1, 0, 1, Payload(kMsuOctets, 3));
    uint8_t fsn = 0;
    for (auto _ : state) {
        unit[1] = uint8_t(0x80 | fsn);
        fsn = uint8_t((fsn + 1) & 0x7F);
        bench.Receive(unit);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ReceivedSignalUnit);

}  // namespace

int main(int argc, char** argv) {
    // Logs go to a temporary folder; level-2 trace lines are off, as on a
    // production line.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[SS7]\nMTP2States=false\nMTP2Debug=false\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
