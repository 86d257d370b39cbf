// links: vx9_ss7_manager vx9_core vx9_isup_procedures vx9_ss7
// ISUP calls per second through the API across two boards whose signalling
// links are cabled back to back on one SS7 server: every channel of board
// A makes a call (CM_MAKE_CALL), board B's application answers each new
// call (CM_CONNECT) and A's clears each connected one (CM_DISCONNECT), in
// the threads that deliver the events; a call counts when both channels
// are free again. The links run as in the stack-level benchmark
// (bench_isup_calls, one pair of groups): proving 100 ms, a unit every
// millisecond.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ROzozi/TimerManager.h"
#include "VX9/KApiGlobals.h"
#include "VX9/SS7/KSS7Server.h"
#include "VX9/SS7/tests/KIsupChannelSupport.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using namespace isupchannel;

constexpr int kChannels = 30;

std::string Document() {
    std::string yaml = kCabledBoards;
    for (size_t at; (at = yaml.find("TransmissionInterval: 10")) != std::string::npos;)
        yaml.replace(at, 24, "TransmissionInterval: 1");
    return yaml;
}

class KChannelBench {
public:
    KChannelBench() : section(ss7test::Section(Document())) {
        stack.SetIsupEntry(&isup);
        stack.LoadAndCheckConfigs(*section);
        pair = std::make_unique<KCabledPair>(stack, isup);
        a = pair->a.get();
        b = pair->b.get();
        b->Events().onEvent = [this](const KEvent& e) {
            if (e.code == EV_NEW_CALL)
                ChannelCommand(*b, e.channel, 6);
            else if (e.code == EV_CHANNEL_FREE)
                Freed();
        };
        a->Events().onEvent = [this](const KEvent& e) {
            if (e.code == EV_CONNECT)
                ChannelCommand(*a, e.channel, 5);
            else if (e.code == EV_CHANNEL_FREE)
                Freed();
        };
    }
    ~KChannelBench() {
        pair.reset();
        stack.SetIsupEntry(nullptr);
        stack.Finalize();
    }

    // Both links in service and every channel free.
    bool Start() {
        pair->AddLinks();
        for (int n = 0; n < kChannels; ++n)
            if (!a->Events().WaitFor(n, EV_CHANNEL_FREE, 1, std::chrono::seconds(30)) ||
                !b->Events().WaitFor(n, EV_CHANNEL_FREE, 1, std::chrono::seconds(30)))
                return false;
        return true;
    }
    // One call on every channel of A; true when all ended on both boards.
    bool Round() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            pending = 2 * kChannels;
        }
        for (int n = 0; n < kChannels; ++n)
            if (ChannelCommand(*a, n, 13, "dest_addr=\"1234\" orig_addr=\"5678\"") != ksSuccess)
                return false;
        std::unique_lock<std::mutex> hold(mutex);
        return done.wait_for(hold, std::chrono::seconds(30), [&] { return pending == 0; });
    }

private:
    void Freed() {
        std::lock_guard<std::mutex> hold(mutex);
        if (pending > 0 && --pending == 0)
            done.notify_all();
    }

    ISUPManager isup;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    std::unique_ptr<KCabledPair> pair;
    KIsupDevice* a = nullptr;
    KIsupDevice* b = nullptr;
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
};

void CallsThroughTheApiAcrossCabledBoards(benchmark::State& state) {
    KChannelBench bench;
    if (!bench.Start()) {
        state.SkipWithError("the cabled links did not come into service");
        return;
    }
    size_t calls = 0;
    for (auto _ : state) {
        if (!bench.Round()) {
            state.SkipWithError("calls did not end");
            return;
        }
        calls += kChannels;
    }
    state.SetItemsProcessed(int64_t(calls));
    state.counters["circuits"] = double(kChannels);
    state.counters["calls_per_s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(CallsThroughTheApiAcrossCabledBoards)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Logs go to a temporary folder; trace lines are off, as on a
    // production line.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[SS7]\nMTP2States=false\nMTP2Debug=false\nISUPStates=false\nISUPDebug=false\n"
        "ISUPMessages=false\nCallControl=false\n[VX9]\nCallControl=false\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
