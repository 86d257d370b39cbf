// links: vx9_core plxdrv_standin
// The host's CPU per 8 ms board cycle of one PCI interface (KInterface::
// Update) on the PCI driver's stand-in: read the event frame through the
// PLX 9030 window, check it, store it in the ring and walk it, then frame
// the queued commands, write them and acknowledge. "full" carries the
// largest event frame (250 event bytes, 4 per event) and a command frame
// filled to its room (41 commands of 6 bytes); "idle" an empty ready frame
// and no command. The board's next frame is put in place outside the
// timing. Boards per poller thread = 8000 µs / (2 interfaces × time).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "VX9/Interface/KPollingInterface.h"
#include "VX9/Interface/KPlxAPI.h"
#include "VX9/Interface/KPlxBridge.h"
#include "plxbus/KPlxDriver.h"
#include "VX9/Mixer/KMixerDevice.h"
#include "platform/plxdrv/KPlxDriverStandIn.h"

namespace {

using platform::plxdrv::KPlxDriverStandIn;
using platform::plxdrv::KSimulatedPlxBoard;

constexpr uint32_t kDataBase = 0x4000;
constexpr uint32_t kArea = kDataBase + 0x100;
constexpr uint16_t kMaxCommand = 0x100;
constexpr int kEventBytes = 250;
constexpr int kCommands = 41;
constexpr int kCommandBytes = 6;

const char* const kDescriptor =
    "PlxAddrContext=0\nPlxDataContext=800\nPlxDataCtxSize=400\nDspIdmaDataMemAddr=4000\n"
    "CmdBufAddr=100\nCmdHeaderSize=4\nMaxCmdBufSizeA=100\nMaxCmdBufSizeB=100\n";

// The work folder that main put in the environment.
std::string WorkFolder() {
    return getenv("BENCH_CYCLE_DIR");
}

// The board device as the bridge sees it: its handle and its descriptor.
class KBenchBoard : public KMixerDevice {
public:
    explicit KBenchBoard(KBoardHandle handle, KVPD_Device_Type kind) : KMixerDevice(0, 0) {
        SetBoardIdentity(handle, kind, {}, 0, 0, 1);
        KDevice::Initialize();
    }
    const char* GetDeviceFileName() const override { return "cycle.cfg"; }
    int GetChannelAutoEnableFeatures(int) override { return 0; }
    void GetGsmStatus(int, VX9_GSM_CHANNEL_STATUS*) override {}
    void GetDspSettings(int32_t (&)[DspSettingCount]) override {}
    void GetH100Status(VX9_H100_STATUS*) override {}
    void SendFirmware() override {}
    void InitializeChannels() override {}
    void InitializeCallbacks() override {}
    rozozi::kstring GetTech() const override { return "bench"; }
    void LedEvent() override {}
};

// The interface's side of the device: four-byte events, counted.
class KBenchDevice : public KInterfaceDevice {
public:
    explicit KBenchDevice(const KMixerDevice& board) : board(board) {}
    int ProcessEvent(int, unsigned char*, KDispatchMode, unsigned) override {
        ++events;
        return 4;
    }
    void FlushSaveEvents() override {}
    int DeviceSerial() const override { return 1; }
    void DescribeInterface(int interface, KIntfLayout& layout) const override {
        board.DescribeInterface(interface, layout);
    }
    const KMixerDevice& board;
    uint64_t events = 0;
};

class KCycleRig {
public:
    KCycleRig() : driver(WorkFolder() + "/nodes") {
        std::FILE* file = std::fopen((WorkFolder() + "/data/cycle.cfg").c_str(), "w");
        std::fputs(kDescriptor, file);
        std::fclose(file);
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(&driver);
        KSimulatedPlxBoard simulated;
        for (auto& port : simulated.ports) {
            port.addressRegister = 0;
            port.dataStart = 0x800;
            port.dataSize = 0x400;  // the whole command area in one window
        }
        board = &driver.AddBoard(simulated);
        bridge.StartInitialization();
        const KBoardInitRecord& record = bridge.Boards().at(0);
        device = std::make_unique<KBenchBoard>(record.handle, record.kind);
        events = std::make_unique<KBenchDevice>(*device);
        intf.SetDevice(0, events.get());
        intf.SetIntfType(0, 0);
        intf.SetBridge(&bridge, bridge.CreateContext(device.get(), 0));
    }
    ~KCycleRig() {
        KPlxAPI::Uninitialize();
        KPlxDriver::Install(nullptr);
    }

    // The DSP's next frame: count bytes of events in a checksummed frame.
    void Arm(int count) {
        std::vector<uint16_t> words;
        std::vector<uint8_t> frame{0xFF, 0x00, static_cast<uint8_t>(count)};
        uint32_t sum = 0xFFu + static_cast<uint32_t>(count);
        for (int n = 0; n < count; ++n) {
            const uint8_t byte = n % 4 == 0 ? 0x21 : static_cast<uint8_t>(n);
            frame.push_back(byte);
            sum += byte;
        }
        frame.insert(frame.end(), {0x00, static_cast<uint8_t>(sum >> 8), static_cast<uint8_t>(sum)});
        for (uint8_t byte : frame)
            words.push_back(static_cast<uint16_t>(byte << 8));
        board->ports[0].PutWords(kArea, words);
    }
    void QueueFullFrame() {
        for (int n = 0; n < kCommands; ++n) {
            auto block = std::make_unique<uint8_t[]>(kCommandBytes + 1);
            block[0] = kCommandBytes;
            for (int b = 1; b <= kCommandBytes; ++b)
                block[b] = static_cast<uint8_t>(n + b);
            intf.AddCommand(std::move(block));
        }
    }

    KPlxDriverStandIn driver;
    KSimulatedPlxBoard* board = nullptr;
    KPlxBridge bridge;
    std::unique_ptr<KBenchBoard> device;
    std::unique_ptr<KBenchDevice> events;
    // A polled interface, its cycle run here instead of by the poller.
    KPollingInterface intf;
};

void Cycle(benchmark::State& state, bool full) {
    KCycleRig rig;
    for (auto _ : state) {
        state.PauseTiming();
        rig.Arm(full ? kEventBytes : 0);
        // The ring is drained by the dispatcher in service; here nobody does.
        rig.intf.Ring().Clear();
        state.ResumeTiming();
        if (full)
            rig.QueueFullFrame();
        if (rig.intf.Update() != KInterface::CycleDone)
            state.SkipWithError("cycle failed");
    }
    state.counters["events"] = benchmark::Counter(static_cast<double>(rig.events->events),
                                                  benchmark::Counter::kAvgIterations);
}

void BM_BoardCycleFull(benchmark::State& state) {
    Cycle(state, true);
}
void BM_BoardCycleIdle(benchmark::State& state) {
    Cycle(state, false);
}
BENCHMARK(BM_BoardCycleFull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BoardCycleIdle)->Unit(benchmark::kMicrosecond);

}  // namespace

// The library takes its places from the environment at its first use, which
// may come before main: the program starts again with them set.
int main(int argc, char** argv) {
    if (!getenv("BENCH_CYCLE_DIR")) {
        const std::string made = std::filesystem::temp_directory_path().string() +
                                 "/bench-cycle-" + std::to_string(getpid());
        std::filesystem::create_directories(made + "/data");
        std::filesystem::create_directories(made + "/nodes");
        std::filesystem::create_directories(made + "/log");
        setenv("BENCH_CYCLE_DIR", made.c_str(), 1);
        setenv("PELMO_WORK_DIR", (made + "/").c_str(), 1);
        setenv("PELMO_LOG_DIR", (made + "/log").c_str(), 1);
        setenv("PELMO_PLX_NODE_DIR", (made + "/nodes").c_str(), 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(WorkFolder());
    return 0;
}
