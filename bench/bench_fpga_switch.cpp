// links: board_arch obxsim_core kmcasp_harness kgpio_harness soc
// FPGA transfers of the board's default audio routing: SwitchAllAudio sends
// each switch command in a transfer of its own; measured on a 120-channel
// modular layout (two E1-HI modules, four links of 30 channels, no lines)
// and on the 24-line FXS board, against one 2048-byte batch carrying the
// same commands. Then one Switch through the in-process bridge (the driver
// core over the system-on-chip stand-in, the simulated FPGA at the far end),
// with the command trace off and on.
#include <benchmark/benchmark.h>

#include <vector>

#include "ROzozi/KLogger.h"
#include "bench/KFpgaBenchSupport.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"

namespace {

using bench::KModularE1Layout;

struct KBench : bench::KFpgaBench {
    KBench() { SystemInfo::Ref().FxsCount = 24; }
    static KBench& Get() {
        static KBench* bench = new KBench;
        return *bench;
    }
};

HardwareSet& Layout(int which) {
    static KModularE1Layout modular;
    static HardwareBaseFxsLx4 fxs;
    return which == 0 ? static_cast<HardwareSet&>(modular) : fxs;
}

void SwitchAllAudio(benchmark::State& state) {
    KBench& bench = KBench::Get();
    KLogger::OverwriteOption(klsRIViZ, 0);
    FpgaCommandSet commands(&Layout(int(state.range(0))));
    const uint64_t before = bench.nodes.bursts;
    for (auto _ : state)
        commands.SwitchAllAudio();
    state.counters["transfers"] =
        benchmark::Counter(double(bench.nodes.bursts - before) / double(state.iterations()));
    state.SetLabel(state.range(0) == 0 ? "modular 120 channels" : "FXS 24 lines");
}
BENCHMARK(SwitchAllAudio)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same commands in one batch: they fit 2048 bytes on both layouts
// (240 and 192 switches of 6 bytes).
void OneBatchTransfer(benchmark::State& state) {
    KBench& bench = KBench::Get();
    KLogger::OverwriteOption(klsRIViZ, 0);
    FpgaCommandSet commands(&Layout(int(state.range(0))));
    bench.nodes.recorded.clear();
    bench.nodes.recording = true;
    commands.SwitchAllAudio();
    bench.nodes.recording = false;
    const std::vector<uint8_t> stream = bench.nodes.recorded;
    uint8_t storage[2048];
    const uint64_t before = bench.nodes.bursts;
    for (auto _ : state) {
        FpgaCommandBuffer batch(storage, sizeof storage);
        if (!batch.Append(stream.data(), uint32_t(stream.size())) || !batch.Flush())
            state.SkipWithError("the batch did not go through");
    }
    state.counters["transfers"] =
        benchmark::Counter(double(bench.nodes.bursts - before) / double(state.iterations()));
    state.counters["bytes"] = double(stream.size());
    state.SetLabel(state.range(0) == 0 ? "modular 120 channels" : "FXS 24 lines");
}
BENCHMARK(OneBatchTransfer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void SwitchThroughTheBridge(benchmark::State& state) {
    KBench::Get();
    const bool traced = state.range(0) != 0;
    KLogger::OverwriteOption(klsRIViZ, traced ? unsigned(klRivizDebug) : 0u);
    FpgaCommandSet commands(&Layout(1));
    int i = 0;
    for (auto _ : state)
        commands.Switch(2, 0x301, 0x200 + (++i & 0xFF));
    KLogger::OverwriteOption(klsRIViZ, 0);
    state.SetLabel(traced ? "trace on" : "trace off");
}
BENCHMARK(SwitchThroughTheBridge)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
