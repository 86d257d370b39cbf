// links: board_core board_arch obxsim_core kmcasp_harness kgpio_harness
// Modems streaming at 115200 baud (8N1: 11.52 bytes a millisecond) into their
// UART receive FIFOs against the AT event dispatcher's drain: at most 255
// bytes a modem a poll, the next poll 50 ms after a busy cycle, so about
// 5100 bytes a second. The real modem manager, device set and G24 drivers
// of the 16-modem board run on the board simulator (FPGA, GSM units, modems
// with a FIFO of 512 bytes); time is the process's virtual clock, moved on
// in 10 ms steps for 10 s while the modems print. Counters per modem: the
// largest FIFO fill, the bytes lost to a full FIFO and the bytes that
// reached the host's events, over the 10 s; the time is the real time the
// 10 s of dispatcher work took, with 1 and with 16 modems.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/KClock.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KGpioBridge.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"
#include "board/Core/ModemDevice.h"
#include "board/Core/ModemHal.h"
#include "board/Core/ModemManager.h"
#include "board/Core/SystemInfo.h"
#include "kgpio_core.h"
#include "kmcasp_core.h"
#include "platform/obxsim/KObxControl.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxFpgaCore.h"
#include "platform/obxsim/KObxGsm.h"
#include "platform/obxsim/KObxModems.h"
#include "platform/soc/KSoc.h"
#include "tests/support/KTestEnvironment.h"

namespace {

constexpr double kBytesPerMs = 115200.0 / 10 / 1000;
constexpr uint64_t kRunMs = 10000, kStepMs = 10;

// insmod and rmmod of the module's drivers load their cores over the
// system-on-chip stand-in; every other command succeeds.
class KBenchModuleSystem : public board::KModuleSystem {
public:
    int Run(const std::vector<std::string>& arguments, bool) override {
        if (arguments.size() != 2)
            return 0;
        const bool load = arguments[0] == "insmod", unload = arguments[0] == "rmmod";
        if (arguments[1] == "pelmo_am17_mcaspol.ko") {
            if (load && !mcasp)
                mcasp = kmcasp_init(ports, &engine, &kmcasp_offload) == 0;
            else if (unload && mcasp)
                kmcasp_exit(), mcasp = false;
        }
        if (arguments[1] == "pelmo_am17_gpio.ko") {
            if (load && !gpioLoaded)
                gpioLoaded = kgpio_init(&gpio) == 0;
            else if (unload && gpioLoaded)
                kgpio_exit(), gpioLoaded = false;
        }
        return 0;
    }
    void Sleep(uint32_t ms) override { rozozi::KClock::Current().Sleep(ms); }

private:
    kos_cdev ports[2]{}, engine{}, gpio{};
    bool mcasp = false, gpioLoaded = false;
};

// The simulated board below the drivers, made once for the program.
struct KBenchBoard {
    KBenchBoard() : modems(gsm, control, &logic) {
        rozozi::test::KTestEnvironment::Get();
        rozozi::KClock::Install(&clock);
        board::KModuleSystem::Install(&system);
        soc::KSoc& chip = soc::KSoc::Get();
        fpga.Wire(chip);
        gsm.Attach(fpga);
        control.Attach(fpga);
        modems.Attach(fpga);
        logic.Wire(chip);
        devices.fpga = &fpga;
        board::KDeviceNode::Install(&devices);
        SystemInfo& info = SystemInfo::Ref();
        info.BaseBoard = 2;
        info.ModemDevice = 1;
        for (int unit = 0; unit < 16; ++unit)
            modems.Fit(unit, obxsim::KObxModems::Board::Gsm16, obxsim::KObxModems::G24);
    }

    rozozi::KVirtualClock clock{1000000};
    KBenchModuleSystem system;
    obxsim::KObxFpgaCore fpga;
    obxsim::KObxGsm gsm;
    obxsim::KObxControl control;
    obxsim::KObxModemControl logic;
    obxsim::KObxModems modems;
    obxsim::KObxDevices devices;
};

KBenchBoard& Board() {
    static KBenchBoard* board = new KBenchBoard();
    return *board;
}

// The host's side: the bytes each modem's events carried.
class KDelivered : public KModemEvents {
public:
    void AtOutput(uint32_t modem, const uint8_t*, uint32_t length) override {
        bytes[modem] += length;
    }
    void SimPresence(uint32_t, uint32_t) override {}
    std::atomic<uint64_t> bytes[16] = {};
};

void StopManager(rozozi::KVirtualClock& clock) {
    std::atomic<bool> done{false};
    std::thread stop([&] {
        ModemManager::Stop();
        done = true;
    });
    while (!done) {
        clock.Advance(2);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.join();
}

void ModemStream(benchmark::State& state) {
    KBenchBoard& board = Board();
    const int count = int(state.range(0));
    double fill = 0, overflow = 0, delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (ModemDevice* driver : DeviceSet)
            delete driver;
        DeviceSet.clear();
        SystemInfo::Ref().ModemCount = uint32_t(count);
        KDelivered host;
        ModemManager::InstallEvents(&host);
        std::vector<size_t> lostBefore;
        for (int unit = 0; unit < count; ++unit) {
            std::lock_guard<std::mutex> hold(board.gsm.lock);
            board.gsm.units[unit].uartReceived.clear();
        }
        for (int unit = 0; unit < count; ++unit)
            lostBefore.push_back(board.modems.Overflow(unit));
        const int others = board.clock.Waiters();
        ModemManager::Start(uint32_t(count));
        for (int unit = 0; unit < count; ++unit) {
            ModemControl(uint32_t(unit), ModemDevice::PowerOn);
            ModemControl(uint32_t(unit), ModemDevice::Enable);
        }
        board.clock.AwaitWaiters(others + 1, 5000);
        state.ResumeTiming();

        size_t largest = 0;
        uint64_t printed = 0;
        for (uint64_t t = kStepMs; t <= kRunMs; t += kStepMs) {
            const uint64_t due = uint64_t(double(t) * kBytesPerMs);
            const std::string bytes(due - printed, 'x');
            printed = due;
            for (int unit = 0; unit < count; ++unit) {
                board.modems.Print(unit, bytes);
                largest = std::max(largest, board.modems.Fill(unit));
            }
            board.clock.Advance(kStepMs);
            board.clock.AwaitWaiters(others + 1, 5000);
        }

        state.PauseTiming();
        StopManager(board.clock);
        ModemManager::InstallEvents(nullptr);
        size_t lost = 0;
        uint64_t reached = 0;
        for (int unit = 0; unit < count; ++unit) {
            lost += board.modems.Overflow(unit) - lostBefore[size_t(unit)];
            reached += host.bytes[unit];
        }
        fill = double(largest);
        overflow = double(lost) / count;
        delivered = double(reached) / count;
        state.ResumeTiming();
    }
    state.counters["fifo_fill_max"] = fill;
    state.counters["overflow_bytes_per_modem"] = overflow;
    state.counters["delivered_bytes_per_modem"] = delivered;
    state.counters["streamed_bytes_per_modem"] = double(uint64_t(kRunMs * kBytesPerMs));
}

BENCHMARK(ModemStream)
    ->ArgName("modems")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
