// links: board_core
// Events per second from the module to the host through the board
// application's control-protocol client (KRivizClient::Send: the buffered
// sender, its 63000-byte ring and 1500-byte flushes) to a loopback host that
// takes every envelope, against raw TCP writes of the same bytes to a
// loopback reader, one per event or in pieces of the flush size. Each round sends a batch of events and ends when the far
// end has all of them, so the flushes are inside the measured time.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/tests/KEventCounter.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/TimerManager.h"
#include "board/Common/ConfigSections/InternalConfigs.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/HardwareInit.h"
#include "board/Core/KRivizClient.h"
#include "board/Core/SystemInfo.h"
#include "tests/support/KScriptedCommServer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using KRiviz::KRivizClient;
using rozozi::test::KEventCounter;

// The filter is read once, when the first logger of the process is made:
// klog.cfg is in place during static initialisation, before any logger, so
// that the envelope traces of both ends stay off, as in service.
const bool filterWritten = [] {
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[KLogger]\nFullLog=false\n[DQ7]\nValue=never\n[RIViZ]\nValue=never\n");
    return true;
}();

constexpr int kBatch = 1000;
constexpr int kPatienceMs = 10000;
constexpr uint8_t kEventModule = KRiviz::ControlModule;
constexpr uint16_t kEventCode = KRiviz::Evt::DSP_EVENT_DATA_RECV;

comm::KEnvelope EventOf(size_t payload) {
    comm::KEnvelope event(kEventModule, kEventCode, 0, 3);
    const std::vector<uint8_t> bytes(payload, 0x5A);
    if (!bytes.empty())
        event.payload.Assign(bytes.data(), uint32_t(bytes.size()));
    return event;
}

// The module's client, connected once to a host that counts the events.
class KModuleToHost {
public:
    static KModuleToHost& Get() {
        static auto* link = new KModuleToHost;
        return *link;
    }
    bool Connected() const { return client != nullptr; }
    KRivizClient& Client() { return *client; }
    KEventCounter events;

private:
    KModuleToHost() : host(comm::KHelloMsg(comm::KHelloMsg::VX9, 3, 4, 7)) {
        SystemInfo& info = SystemInfo::Ref();
        info.Loaded = true;
        info.MacBoardNumber = 1234;
        info.LinkCount = 2;
        HardwareInit::NeverReboot = true;
        TimerManager::instance();
        TimerManager::start();
        host.SetRecording(false);
        host.SetHandler([this](comm::KCommChannel&, comm::KEnvelope& e) {
            if (e.Is(kEventModule, kEventCode))
                events.Add();
            else if (e.Is(kEventModule, KRiviz::Evt::DEVICE_DESCR))
                announced.Add();
        });
        const uint16_t port = host.Up();
        rozozi::test::KTestEnvironment::WriteFile(
            rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
            "Network:\n  SignalingServerAddress: 127.0.0.1\n  SignalingServerPort: " +
                std::to_string(port) + "\n---\nInternalConfigs: {}\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        config::KConfig<config::InternalConfigs>::instance(true);
        KRivizClient* made = KRivizClient::Instance();
        if (made && announced.AwaitAtLeast(1, kPatienceMs))
            client = made;
    }

    rozozi::test::KScriptedCommServer host;
    KEventCounter announced;
    KRivizClient* client = nullptr;
};

void ClientSend(benchmark::State& state) {
    KModuleToHost& link = KModuleToHost::Get();
    if (!link.Connected()) {
        state.SkipWithError("the module did not reach the host");
        return;
    }
    const comm::KEnvelope event = EventOf(size_t(state.range(0)));
    int sent = link.events.Value();
    for (auto _ : state) {
        for (int n = 0; n < kBatch; ++n)
            link.Client().Send(event);
        sent += kBatch;
        if (!link.events.AwaitAtLeast(sent, kPatienceMs)) {
            state.SkipWithError("the host did not get every event");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The floors: the frame of the same envelope (length word, header,
// payload) written to a reader that takes the bytes and counts the frames,
// as the host counts the envelopes; one send(2) per event, or the batch's
// frames gathered and sent in pieces of the client's flush size, the same
// work per event as the client's ring and flushes without their
// bookkeeping.
void RawTcpFrames(benchmark::State& state, size_t piece) {
    const size_t frameSize = 4 + comm::KEnvelope::HeaderSize + size_t(state.range(0));
    const std::vector<uint8_t> batch(frameSize * kBatch, 0x11);
    rozozi::test::KLoopback loopback;
    rozozi::KClientSocket writer;
    writer.Open("127.0.0.1", loopback.port);
    const int reader = loopback.Accept();
    KEventCounter frames;
    std::thread sink([&] {
        std::vector<uint8_t> in(64 * 1024);
        size_t partial = 0;
        for (ssize_t got; (got = recv(reader, in.data(), in.size(), 0)) > 0;)
            for (partial += size_t(got); partial >= frameSize; partial -= frameSize)
                frames.Add();
    });
    const int fd = writer.GetHandle();
    // Whole frames only, as the client flushes whole envelopes.
    const size_t step = std::max(frameSize, piece / frameSize * frameSize);
    int sent = 0;
    for (auto _ : state) {
        for (size_t at = 0; at < batch.size(); at += step) {
            const size_t n = std::min(step, batch.size() - at);
            if (send(fd, batch.data() + at, n, MSG_NOSIGNAL) != ssize_t(n)) {
                state.SkipWithError("send failed");
                break;
            }
        }
        sent += kBatch;
        if (!frames.AwaitAtLeast(sent, kPatienceMs)) {
            state.SkipWithError("the reader did not get every byte");
            break;
        }
    }
    shutdown(fd, SHUT_RDWR);
    sink.join();
    close(reader);
    state.SetItemsProcessed(state.iterations() * kBatch);
}
void RawTcpWrites(benchmark::State& state) {
    RawTcpFrames(state, 0);
}
void RawTcpWritesOfTheFlushSize(benchmark::State& state) {
    RawTcpFrames(state, KRivizClient::FlushLimit);
}

// An event without payload, and one with 64 bytes of DSP data.
BENCHMARK(ClientSend)->Arg(0)->Arg(64)->UseRealTime();
BENCHMARK(RawTcpWrites)->Arg(0)->Arg(64)->UseRealTime();
BENCHMARK(RawTcpWritesOfTheFlushSize)->Arg(0)->Arg(64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    (void)filterWritten;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (KModuleToHost::Get().Connected())
        KRivizClient::Release();
    benchmark::Shutdown();
    return 0;
}
