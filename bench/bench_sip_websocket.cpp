// links: vx9_sipkit
// WebSocket messages per second, in one run: the kit's WebSocket entity as
// a ws client against a python3 websockets echo server, and a python3
// websockets client against the same echo server (the python pair). Each
// round trip is one text message out and its echo back, one at a time on
// one connection on loopback.
#include <benchmark/benchmark.h>

#include "sipkit/KSipCodes.h"
#include "sipkit/KWebSocketTransport.h"
#include "sipkit/tests/KTransportTestKit.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// The text each round trip carries: an OPTIONS-sized message.
const std::string kText(400, 'm');

std::string EchoServer(uint16_t port) { return Python("ws_peer.py server " + std::to_string(port)); }

void BM_KitWebSocketEcho(benchmark::State& state) {
    if (!HavePeer())
        return state.SkipWithError("python3 websockets is not installed");
    KRecorder recorder;
    std::vector<std::pair<uint16_t, uint32_t>> timers;
    std::unique_ptr<KSipEntity> entity = CreateWebSocketTransport(RecordingCalls(recorder, timers));
    KSecureConfigEntry e;
    e.nai = 0, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1, e.port = FreePort();
    message* config = NewMessage(kEntitySm, kEntityWebSocket, SM_SET_CONFIG_RQ);
    SetPayload(config, EncodeSecureConfig({e}));
    entity->Receive(KMsgPtr(config));
    KMsgPtr confirm = recorder.Next(SM_SET_CONFIG_CO);
    if (!confirm || ReadPayload(confirm.get()).at(0) != kResultDone)
        return state.SkipWithError("the entity was not configured");

    const uint16_t port = FreePort();
    KPeerProcess server(EchoServer(port));
    if (server.WaitLine("listening ").empty())
        return state.SkipWithError("the echo server did not start");
    message* connect = NewMessage(kEntitySip, kEntityWebSocket, WS_CONNECT_RQ, 0, kNoConnection);
    SetPayload(connect, ConnectRequestPayload(1, "127.0.0.1", port, 0));
    entity->Receive(KMsgPtr(connect));
    KMsgPtr co = recorder.Next(WS_CONNECT_CO);
    KConnectConfirm connected;
    if (!co || !ReadConnectConfirm(co.get(), connected) || connected.result != kResultDone)
        return state.SkipWithError("the entity did not connect");
    const std::string echo = "echo:" + kText;
    long trips = 0;
    for (auto _ : state) {
        message* m = NewMessage(kEntitySip, kEntityWebSocket, WS_DATA_RQ, 0, co->ces);
        SetPayload(m, Bytes(kText));
        entity->Receive(KMsgPtr(m));
        KMsgPtr in = recorder.Next(WS_DATA_IN);
        if (!in || ReadPayload(in.get()).size() != echo.size())
            return state.SkipWithError("no echo");
        ++trips;
    }
    state.counters["messages_per_s"] = benchmark::Counter(double(trips), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(trips);
    message* rel = NewMessage(kEntitySip, kEntityWebSocket, WS_REL_RQ, 0, co->ces);
    entity->Receive(KMsgPtr(rel));
    recorder.Next(WS_REL_CO);
}
BENCHMARK(BM_KitWebSocketEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The python pair: a websockets client makes `count` round trips against the
// echo server and prints the seconds they took.
void BM_PythonWebSocketEcho(benchmark::State& state) {
    if (!HavePeer())
        return state.SkipWithError("python3 websockets is not installed");
    const long count = state.range(0);
    for (auto _ : state) {
        const uint16_t port = FreePort();
        KPeerProcess server(EchoServer(port));
        if (server.WaitLine("listening ").empty())
            return state.SkipWithError("the echo server did not start");
        const std::string client =
            std::string(kPython) +
            " -c 'import asyncio, time, websockets\n"
            "async def run():\n"
            "    async with websockets.connect(\"ws://127.0.0.1:" + std::to_string(port) +
            "/ws\", subprotocols=[\"sip\"]) as ws:\n"
            "        text = \"m\" * " + std::to_string(kText.size()) + "\n"
            "        start = time.perf_counter()\n"
            "        for _ in range(" + std::to_string(count) + "):\n"
            "            await ws.send(text)\n"
            "            await asyncio.wait_for(ws.recv(), 10)\n"
            "        print(\"seconds\", time.perf_counter() - start, flush=True)\n"
            "asyncio.run(run())'";
        KPeerProcess pair(client);
        const std::string line = pair.WaitLine("seconds ");
        if (line.empty())
            return state.SkipWithError("the python client did not finish");
        const double seconds = std::stod(line.substr(8));
        state.SetIterationTime(seconds);
        state.counters["messages_per_s"] = double(count) / seconds;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_PythonWebSocketEcho)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
