// links: vx9audio_core rozozi
// TDM buffers a second that one libvx9audio session moves (the peer sends a
// buffer and waits for the answer), for 30 and 120 channels of 8 ms, channel
// blocks and interleaved samples, over UDP and shared memory; beside it a
// bare loop that echoes the same buffers through the same transport. A
// session needs 125 a second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KEnvelope.h"
#include "audio/KConnection.h"
#include "audio/tests/KAudioFixture.h"
#include "board/Common/TdmSession/ZAruClient.h"

namespace {

using audio::test::FreeUdpPort;
using audio::test::KTestEnvironment;

constexpr uint16_t kInterval = 8;

// The library, started once for the program on loopback ports.
hmp::ZAruClient& Library() {
    static hmp::ZAruClient* client = [] {
        KTestEnvironment::Get();
        audio::test::Configure(audio::test::AudioBase(), audio::test::AudioBase() + 100u);
        if (const char* failure = vx9AudioInitialize())
            throw std::runtime_error(failure);
        auto* c = new hmp::ZAruClient;
        c->Connect("bench", "127.0.0.1", audio::test::ServerPort(), comm::KHelloMsg::MediaServer,
                   3, 4, 5, 10000, true);
        return c;
    }();
    return *client;
}

std::unique_ptr<rozozi::KIpcChannel> OpenSession(uint32_t kind, uint32_t device,
                                                 uint16_t channels, uint32_t format) {
    riviz::KConnectionRequest request;
    const uint16_t port = kind == riviz::ckUdp ? FreeUdpPort() : 0;
    request.info = riviz::KConnectionInfo(kind, "127.0.0.1", port, "");
    request.firstDimension = channels;
    request.device = device;
    request.secondDimension = kInterval;
    request.codec = 1;
    request.packetFormat = format;
    comm::KEnvelope envelope(4, 1, comm::KEnvelope::NoRoute, comm::KEnvelope::NoRoute, request);
    riviz::KConnectionInfo answer;
    if (Library().SendCommand(envelope, answer) != 0)
        return nullptr;
    if (kind == riviz::ckUdp)
        return std::make_unique<rozozi::KUdpIpcChannel>(uint16_t(answer.port), "127.0.0.1", port,
                                                        "127.0.0.1");
    return std::make_unique<rozozi::KSharedMemIpcInvoker>(answer.address.c_str(), answer.port,
                                                          answer.port);
}

void RoundTrips(benchmark::State& state, rozozi::KIpcChannel& peer, uint16_t channels) {
    riviz::KClientTdmBuffer out(channels, kInterval), in;
    for (auto _ : state) {
        if (!peer.Send(out) || !peer.Receive(in)) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// range(0): 0 UDP, 1 shared memory; range(1): channels; range(2): format.
void BM_Session(benchmark::State& state) {
    const uint32_t kind = uint32_t(state.range(0));
    const uint16_t channels = uint16_t(state.range(1));
    const uint32_t format = uint32_t(state.range(2));
    // One session per shape for the program: the benchmark calls this
    // several times per shape, and a session lives until the library stops.
    static std::map<std::tuple<uint32_t, uint16_t, uint32_t>, std::unique_ptr<rozozi::KIpcChannel>>
        peers;
    static uint32_t device = 100;
    std::unique_ptr<rozozi::KIpcChannel>& peer = peers[{kind, channels, format}];
    if (!peer)
        peer = OpenSession(kind, ++device, channels, format);
    if (!peer) {
        state.SkipWithError("session refused");
        return;
    }
    RoundTrips(state, *peer, channels);
}

// The same transport with an echo at the far end instead of a session.
void BM_BareLoop(benchmark::State& state) {
    const uint32_t kind = uint32_t(state.range(0));
    const uint16_t channels = uint16_t(state.range(1));
    std::unique_ptr<rozozi::KIpcChannel> far, near;
    if (kind == riviz::ckUdp) {
        const uint16_t a = FreeUdpPort(), b = FreeUdpPort();
        far = std::make_unique<rozozi::KUdpIpcChannel>(b, "127.0.0.1", a, "127.0.0.1");
        near = std::make_unique<rozozi::KUdpIpcChannel>(a, "127.0.0.1", b, "127.0.0.1");
    } else {
        const std::string name = "bench-bare-" + std::to_string(getpid());
        riviz::KConnectionRequest shape;
        shape.firstDimension = channels;
        shape.secondDimension = kInterval;
        const uint32_t size = audio::KConnection::CalcBufferSize(shape);
        far = std::make_unique<rozozi::KSharedMemIpcProvider>(name.c_str(), size, size);
        near = std::make_unique<rozozi::KSharedMemIpcInvoker>(name.c_str(), size, size);
    }
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        riviz::KClientTdmBuffer buffer;
        while (!stop && far->Receive(buffer))
            far->Send(buffer);
    });
    RoundTrips(state, *near, channels);
    stop = true;
    riviz::KClientTdmBuffer last(channels, kInterval), answer;
    near->Send(last);  // lets the echo see the stop
    echo.join();
}

BENCHMARK(BM_Session)
    ->ArgNames({"shm", "channels", "interleaved"})
    ->ArgsProduct({{0, 1}, {30, 120}, {0, 1}})
    ->UseRealTime();
BENCHMARK(BM_BareLoop)->ArgNames({"shm", "channels"})->ArgsProduct({{0, 1}, {30, 120}})->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    vx9AudioFinalize();  // the sessions' shared-memory segments go with them
    benchmark::Shutdown();
    return 0;
}
