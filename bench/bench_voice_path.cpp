// links: board_core obxsim_core kmcasp_harness kgpio_harness soc
// The voice path event thread on the largest analog layout: the 24-line FXS
// board, twelve Vp880 chips of the board simulator behind the real FPGA
// command sets and the in-process control-port bridge. One turn of the four
// passes (identity read, tick and events of every chip) against the thread's
// 5 ms step; then whole turns as the thread runs them (passes and sleep),
// with the tick report's minimum, average and maximum in ms (the report
// flags averages outside 7.0 to 13.0 ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "ROzozi/KLogger.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Core/SystemInfo.h"
#include "board/Core/VoicePathManager.h"
#include "kmcasp_core.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxVoicePath.h"
#include "platform/soc/KSoc.h"
#include "tests/support/KTestEnvironment.h"

namespace {

constexpr uint32_t kLines = 24;

struct KBench {
    KBench() {
        rozozi::test::KTestEnvironment::Get();
        KLogger::OverwriteOption(klsRIViZ, 0);
        SystemInfo::Ref().ReplacedBoardNumber = 1;
        SystemInfo::Ref().FxsCount = kLines;
        soc::KSoc::Get().Reset();
        fpga.Wire(soc::KSoc::Get());
        control.Attach(fpga);
        analog.Attach(fpga);
        for (uint8_t chip = 0; chip < kLines / 2; ++chip)
            analog.Vp880(chip);
        nodes.fpga = &fpga;
        kmcasp_init(ports, &engine, &kmcasp_offload);
        board::KDeviceNode::Install(&nodes);
        KMcaspBridge::bridge = nodes.Open("/dev/kmcasp0", 0);
        KEmbeddedBoard::Hardware = &layout;
        TimerManager::instance();
        // The passes are the benchmark's: no event thread of the start.
        VoicePathRunning = true;
        VoicePathManager::Start(kLines, 0, 0);
        VoicePathManager::ResumeDevices();
        for (uint32_t line = 1; line < kLines; line += 2)
            VoicePathManager::FXSLineDistance(line, 1);
        VoicePathManager::RunPasses();
        VoicePathManager::RunPasses();
        // The line conditions follow 500 ms after the calibration.
        for (int wait = 0; wait < 300 && !InService(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    static bool InService() {
        std::lock_guard<std::recursive_mutex> hold(VoicePathManager::VoicePathMutex);
        for (const FxsLine& line : VoicePathManager::map.Fxs.Lines)
            if (line.State != FXS_IN_SERVICE)
                return false;
        return true;
    }
    static KBench& Get() {
        static KBench* bench = new KBench;
        return *bench;
    }
    kos_cdev ports[2]{}, engine{};
    obxsim::KObxFpgaCore fpga;
    obxsim::KObxControl control;
    obxsim::KObxAnalog analog{control};
    obxsim::KObxDevices nodes;
    HardwareBaseFxsLx4 layout;
};

void EventThreadPasses(benchmark::State& state) {
    if (!KBench::Get().InService())
        state.SkipWithError("the lines did not come into service");
    for (auto _ : state)
        VoicePathManager::RunPasses();
    state.counters["chips"] = double(VoicePathManager::map.Fxs.DeviceCount);
    state.counters["step_ms"] = 5;
    state.SetLabel("24 FXS lines, 12 chips");
}
BENCHMARK(EventThreadPasses)->Unit(benchmark::kMillisecond);

void EventThreadTurns(benchmark::State& state) {
    KBench::Get();
    TickStatistics ticks, load;
    for (auto _ : state)
        VoicePathManager::Turn(ticks, load, true);
    state.counters["tick_min_ms"] = ticks.Min;
    state.counters["tick_avg_ms"] = ticks.Average();
    state.counters["tick_max_ms"] = ticks.Max;
    state.counters["load_avg_ms"] = load.Average();
    state.SetLabel("24 FXS lines, 12 chips, passes and sleep");
}
BENCHMARK(EventThreadTurns)->Iterations(400)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
