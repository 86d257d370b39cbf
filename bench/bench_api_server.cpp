// links: vx9server_core vx9server_scripted_api rozozi
// The API server on loopback with the main library's functions scripted:
// vx9GetDeviceCount requests per second with their p50/p99 round trip over
// the comm client, against a raw TCP ping-pong of the same frame sizes and
// against the direct call of the same function in the same process (the
// server's own share is the round trip less both); and events per second from the library's callback to a client's callback.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/KCommClient.h"
#include "bench/KRawPingPong.h"
#include "server/KServer.h"
#include "server/api/KMsgHandler.h"
#include "server/tests/scripted/KScriptedApi.h"
#include "tests/support/KLoopbackServer.h"
#include "tests/support/KTestEnvironment.h"
#include "vx9comm/KProtocol.h"
#include "VX9/vx9api.h"

using namespace rozozi;
using Clock = std::chrono::steady_clock;

namespace {

// The request (length + envelope) and the answer (length + envelope + the
// count) of vx9GetDeviceCount on the wire.
constexpr size_t kRequestFrame = 4 + comm::KEnvelope::HeaderSize;
constexpr size_t kAnswerFrame = 4 + comm::KEnvelope::HeaderSize + 4;

// Before the first logger: trace lines off, as in service (the sample
// klog.cfg) for the sources on the request's path (the channels, the
// session's and the client's envelope lines, the handler); then the server.
uint16_t ServerUp() {
    static const uint16_t port = [] {
        test::KTestEnvironment::Get().WriteKlogCfg(
            "[System]\nValue=never\n[VX9Client]\nValue=never\n[DQ7]\nValue=never\n");
        const uint16_t p = test::KLoopbackServer::FreePort();
        test::KTestEnvironment::WriteFile(test::KTestEnvironment::Get().WorkDir() +
                                              "/config/system.yaml",
                                          "---\nNetwork:\n  VX9ServerPort: " + std::to_string(p) +
                                              "\n");
        vx9server::test::KScriptedApi::Get().channelsPerDevice = {30, 30};
        vx9server::KServer::Run(false);
        return p;
    }();
    return port;
}

std::unique_ptr<comm::KCommClient> Client() {
    // The server (and the log settings) first: the client makes a logger.
    const uint16_t port = ServerUp();
    auto client = std::make_unique<comm::KCommClient>(klsVX9Client, 0, 0, "bench", 0);
    client->Connect("B", "127.0.0.1", port, vx9comm::Hello(), comm::KCommClient::NoTimeLimit,
                    false);
    return client;
}

void Percentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty())
        return;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

void ApiServerDeviceCount(benchmark::State& state) {
    auto client = Client();
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        comm::KEnvelope request(vx9comm::kmApi, vx9comm::kacDeviceCount, 0, 0);
        rozozi::KPlainData<unsigned> count;
        if (client->SendCommand(request, count) != 0 || count.value != 2)
            state.SkipWithError("request failed");
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    client->Shutdown();
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, micros);
}
BENCHMARK(ApiServerDeviceCount)->UseRealTime();

// The floor: the request's frame out, a frame of the answer's size back.
void RawPingPongOfTheSameSizes(benchmark::State& state) {
    ServerUp();
    test::KLoopback loopback;
    KClientSocket client;
    client.Open("127.0.0.1", loopback.port);
    const int peer = loopback.Accept();
    bench::SetNoDelay(peer);
    std::thread echo([&] {
        std::vector<uint8_t> in(kRequestFrame), out(kAnswerFrame, 0x22);
        while (bench::ReadFull(peer, in.data(), in.size()))
            send(peer, out.data(), out.size(), MSG_NOSIGNAL);
    });
    const int fd = client.GetHandle();
    std::vector<uint8_t> request(kRequestFrame, 0x11), answer(kAnswerFrame);
    std::vector<double> micros;
    micros.reserve(1 << 20);
    for (auto _ : state) {
        const auto start = Clock::now();
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        bench::ReadFull(fd, answer.data(), answer.size());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    shutdown(fd, SHUT_RDWR);
    echo.join();
    close(peer);
    state.SetItemsProcessed(state.iterations());
    Percentiles(state, micros);
}
BENCHMARK(RawPingPongOfTheSameSizes)->UseRealTime();

// What the server calls for the request, called here directly.
void DirectLibraryCall(benchmark::State& state) {
    ServerUp();
    for (auto _ : state) {
        const int count = vx9GetDeviceCount();
        if (count != 2)
            state.SkipWithError("the call failed");
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DirectLibraryCall)->UseRealTime();

// Events from the library's callback, through the server's broadcast and
// the session's buffered sender, to the comm client's event callback.
struct KDelivered {
    std::mutex mutex;
    std::condition_variable changed;
    int64_t count = 0;
};
KDelivered& Delivered() {
    static KDelivered delivered;
    return delivered;
}

void OnEvent(comm::KCommClient*, comm::KEnvelope&, unsigned int) {
    KDelivered& d = Delivered();
    std::lock_guard<std::mutex> hold(d.mutex);
    ++d.count;
    d.changed.notify_all();
}

void ApiServerEventsToACallback(benchmark::State& state) {
    auto client = Client();
    client->RequestEvents(&OnEvent, true);
    // The switch is taken once a request after it has been answered.
    comm::KEnvelope ping(vx9comm::kmApi, vx9comm::kacDeviceType, 0, 0);
    rozozi::KPlainData<int> type;
    client->SendCommand(ping, type);
    char text[] = "cause=\"16\" dest=\"4000\"";
    VX9_EVENT event{1, 0, 0, 0, text, int32_t(sizeof text), 1};
    const int64_t batch = state.range(0);
    int64_t sent = 0;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i)
            vx9server::api::KMsgHandler::vx9EventHandler(100001, &event);
        sent += batch;
        KDelivered& d = Delivered();
        std::unique_lock<std::mutex> hold(d.mutex);
        if (!d.changed.wait_for(hold, std::chrono::seconds(10), [&] { return d.count >= sent; }))
            state.SkipWithError("events lost");
    }
    client->Shutdown();
    {
        std::lock_guard<std::mutex> hold(Delivered().mutex);
        Delivered().count = 0;
    }
    state.SetItemsProcessed(sent);
}
BENCHMARK(ApiServerEventsToACallback)->Arg(100)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
