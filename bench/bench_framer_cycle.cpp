// links: board_core board_arch obxsim_core kmcasp_harness kgpio_harness soc
// One framer cycle of the framer API layer (MtMgr_Tick and MtMgr_Process)
// with 1 to 4 started E1 links with CAS, up and without alarm, on the
// in-process bridge (the driver core over the system-on-chip stand-in, the
// simulated trunk framers cabled in pairs at the far end): the FPGA
// transfers per cycle counted at the bridge's device node, and the cycle's
// CPU time, also as a share of the framer thread's 16 ms period. "idle"
// changes no CAS bits; "cas" sets the transmit CAS bits of one channel per
// link in every cycle (the write batch then has something to flush).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "ROzozi/KLogger.h"
#include "bench/KFpgaBenchSupport.h"
#include "board/Core/Framer/MtFramerApi.h"
#include "platform/obxsim/KObxTrunk.h"

namespace {

// The four links' framers cabled in pairs: 0 to 1, 2 to 3.
struct KBench : bench::KFpgaBench {
    KBench() {
        SystemInfo::Ref().TrunkVersion = 2;
        SystemInfo::Ref().LinkCount = 4;
        KEmbeddedBoard::Hardware = &layout;
        trunk.Attach(fpga);
        trunk.Cable(0x00, 0x01);
        trunk.Cable(0x10, 0x11);
    }
    static KBench& Get() {
        static KBench* bench = new KBench;
        return *bench;
    }
    bench::KModularE1Layout layout;
    obxsim::KObxTrunk trunk;
};

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

void FramerCycle(benchmark::State& state) {
    KBench& bench = KBench::Get();
    KLogger::OverwriteOption(klsRIViZ, 0);
    const uint32_t links = uint32_t(state.range(0));
    const bool casChanges = state.range(1) != 0;
    std::vector<uint8_t> block(MtBlockSize(links), 0);
    uint32_t count = 0;
    MtManager* manager = nullptr;
    if (MtMgr_Init(block.data(), block.size(), &count, &manager) != mtrc_SUCCESS) {
        state.SkipWithError("the layer refused its block");
        return;
    }
    std::vector<MtDevice*> handles(links, nullptr);
    for (uint32_t l = 0; l < links; ++l) {
        MtOpenConfig config;
        config.Device = config.Link = l;
        config.CasEnabled = 1;
        config.CasIdle = 0x09;
        MtCmd_OpenDevice(manager, &config, &handles[l]);
        MtCmd_StartLink(handles[l]);
    }
    // Up, no alarm, every polled register in the burst list.
    for (int i = 0; i < 200; ++i) {
        MtMgr_Tick(manager);
        MtMgr_Process(manager);
    }
    const uint64_t before = bench.nodes.bursts;
    const double cpuBefore = CpuSeconds();
    uint8_t bits = 0;
    for (auto _ : state) {
        if (casChanges) {
            bits ^= 0x06;
            for (uint32_t l = 0; l < links; ++l)
                MtCmd_CASSetLineState(handles[l], 3, uint8_t(0x09 ^ bits));
        }
        MtMgr_Tick(manager);
        MtMgr_Process(manager);
    }
    const double cpu = (CpuSeconds() - cpuBefore) / double(state.iterations());
    uint8_t alarm = 0xFF;
    MtCmd_GetAlarmState(handles[0], &alarm);
    if (alarm != MtAlarmNone)
        state.SkipWithError("the links are not up without alarm");
    state.counters["transfers"] =
        benchmark::Counter(double(bench.nodes.bursts - before) / double(state.iterations()));
    state.counters["cpu_us"] = cpu * 1e6;
    state.counters["pct_of_16ms"] = cpu / 0.016 * 100.0;
    state.SetLabel(casChanges ? "cas" : "idle");
    MtMgr_Terminate(manager);
}
BENCHMARK(FramerCycle)
    ->ArgsProduct({{1, 2, 3, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
