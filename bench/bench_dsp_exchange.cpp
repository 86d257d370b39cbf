// links: obxsim_core
// The DSP core's CPU per 10 ms exchange: staging the pending commands, the
// 2047-word transfer's copies, the header test, the frame copy and the
// event walk, with the DSP answering at once (a node that copies a ready
// frame, or the board simulator's DSP, which also reads every command);
// beside it a bare copy of the two 4094-byte areas. On the module the wire
// itself takes 2047 × 16 bits at 25 MHz, about 1.31 ms of each cycle.
// Then the buffer thread's period over 1000 cycles on the real clock.
#include <benchmark/benchmark.h>
#include <linux/spi/spidev.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Arch/DaVinci/DspCore.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Arch/DaVinci/KSpiBridge.h"
#include "board/Core/DspEvents.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxDsp.h"
#include "platform/obxsim/KObxLdr.h"
#include "platform/soc/KSoc.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using Words = std::vector<uint16_t>;

// Two MFC signals among other records: 12 event words.
const Words kEvents = {0x11B1, 3, 0x2205, 0x1130, 4, 0x11B0, 3, 0x2200, 0, 0x11B9, 5, 7};

// The spidev node of a DSP that answers every exchange with a ready frame;
// it notes when each exchange came.
class KInstantDsp : public board::KDeviceNode {
public:
    int Open(const std::string&, int) override { return 3; }
    int Close(int) override { return 0; }
    long Write(int, const void*, size_t size) override { return long(size); }
    long Ioctl(int, unsigned long request, void* record) override {
        if (request != SPI_IOC_MESSAGE(1))
            return 0;
        auto* message = static_cast<spi_ioc_transfer*>(record);
        memcpy(reinterpret_cast<void*>(uintptr_t(message->rx_buf)), reply.data(),
               std::min<size_t>(message->len, reply.size() * 2));
        if (stamping) {
            std::lock_guard<std::mutex> hold(lock);
            stamps.push_back(Clock::now());
            stamped.notify_all();
        }
        return long(message->len);
    }

    Words reply = Words(DspCore::AreaWords, 0);
    bool stamping = false;
    std::mutex lock;
    std::condition_variable stamped;
    std::vector<Clock::time_point> stamps;
};

// The board core's side counts the calls only.
class KCountingEvents : public KDspEventTarget {
public:
    void ReportDspEventData(uint32_t, const uint16_t*) override { ++reports; }
    void OnDspEvent(uint32_t, uint32_t) override { ++signals; }
    uint64_t reports = 0, signals = 0;
};

void Use(board::KDeviceNode& nodes) {
    KSpiBridge::bridge = -1;
    board::KDeviceNode::Install(&nodes);
    SpiDeviceOpen();
}

// Closes the bridge on the nodes it opened on, then leaves them.
void Done() {
    KSpiBridge::Close();
    KSpiBridge::bridge = -1;
    board::KDeviceNode::Install(nullptr);
}

// The event thread's share: the oldest frame copy, walked.
void DrainEvents() {
    std::vector<uint16_t> copy;
    {
        rozozi::KContextMutex hold(DspCore::EventListMutex);
        if (DspCore::EventList.empty())
            return;
        copy = std::move(DspCore::EventList.front());
        DspCore::EventList.pop_front();
    }
    DspCore::EventListSemaphore.Wait(0);
    DspCore::ProcessFrame(copy);
}

void Cycles(benchmark::State& state, const std::function<void()>& beforeEach) {
    KCountingEvents events;
    KDspEventTarget::Install(&events);
    for (auto _ : state) {
        DspCommandSet::Ref().EnableDtmfDetection(7);
        DspCommandSet::Ref().SetOutputVolume(7, -3);
        beforeEach();
        DspCore::BufferCycle();
        DrainEvents();
    }
    KDspEventTarget::Install(nullptr);
    state.counters["signals"] =
        benchmark::Counter(double(events.signals) / double(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}

void ExchangeInstantAnswer(benchmark::State& state) {
    KInstantDsp dsp;
    if (state.range(0)) {
        dsp.reply[0] = uint16_t(kEvents.size());
        std::copy(kEvents.begin(), kEvents.end(), dsp.reply.begin() + 1);
    }
    Use(dsp);
    Cycles(state, [] {});
    Done();
}
BENCHMARK(ExchangeInstantAnswer)->ArgName("events")->Arg(0)->Arg(1);

void ExchangeSimulatedDsp(benchmark::State& state) {
    soc::KSoc& chip = soc::KSoc::Get();
    chip.Reset();
    obxsim::KObxDsp dsp;
    dsp.Wire(chip);
    const std::vector<uint8_t> image = obxsim::KObxLdr::DefaultImage();
    dsp.Load(image.data(), image.size());
    obxsim::KObxDevices nodes;
    nodes.dsp = &dsp;
    Use(nodes);
    Cycles(state, [&] { dsp.Script(obxsim::KObxDsp::Frame(kEvents)); });
    Done();
    chip.Pin(obxsim::KObxDsp::kReset).onDrive = nullptr;
}
BENCHMARK(ExchangeSimulatedDsp);

// What any exchange costs at least: the staging copy out and the frame in.
void BareCopy(benchmark::State& state) {
    std::vector<uint16_t> from(DspCore::AreaWords, 0x1234), to(DspCore::AreaWords);
    std::vector<uint16_t> frame(DspCore::AreaWords, 0x4321), in(DspCore::AreaWords);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), to.size() * 2);
        memcpy(in.data(), frame.data(), in.size() * 2);
        benchmark::DoNotOptimize(to.data());
        benchmark::DoNotOptimize(in.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2 * 4094);
}
BENCHMARK(BareCopy);

// The buffer thread on the real clock: the time between the starts of
// consecutive exchanges over 1000 cycles.
void BufferThreadPeriod(benchmark::State& state) {
    constexpr size_t kCycles = 1000;
    KInstantDsp dsp;
    Use(dsp);
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> hold(dsp.lock);
            dsp.stamps.clear();
            dsp.stamping = true;
        }
        DspCore::EventListTask = 1;
        KHostSystem::StartThread(reinterpret_cast<void*>(&DspCore::DspEventTask), nullptr);
        DspCore::BufferTaskRunning = 1;
        KHostSystem::StartThread(reinterpret_cast<void*>(&DspCore::DspBufferTask), nullptr);
        {
            std::unique_lock<std::mutex> hold(dsp.lock);
            dsp.stamped.wait(hold, [&] { return dsp.stamps.size() > kCycles; });
        }
        DspCore::Stop();
    }
    std::vector<double> periods;
    {
        std::lock_guard<std::mutex> hold(dsp.lock);
        dsp.stamping = false;
        for (size_t i = 1; i <= kCycles; ++i)
            periods.push_back(
                std::chrono::duration<double, std::milli>(dsp.stamps[i] - dsp.stamps[i - 1])
                    .count());
    }
    std::sort(periods.begin(), periods.end());
    state.counters["p50_ms"] = periods[periods.size() / 2];
    state.counters["p99_ms"] = periods[periods.size() * 99 / 100];
    state.counters["max_ms"] = periods.back();
    state.counters["wire_ms_at_25MHz"] = double(DspCore::AreaWords) * 16 / 25e6 * 1e3;
    Done();
}
BENCHMARK(BufferThreadPeriod)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
