// links: rozozi
// Envelopes encoded and decoded per second at payloads of 0, 64 and 8096
// bytes against a memcpy of the same bytes; synchronous requests over the
// comm client against a raw TCP ping-pong of a frame of the same size.
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KCommClient.h"
#include "ROzozi/KEnvelope.h"
#include "tests/support/KScriptedCommServer.h"
#include "tests/support/KTestEnvironment.h"
#include "bench/KRawPingPong.h"

using namespace rozozi;

namespace {

// Before the first logger: the envelope trace lines stay off, as in service.
void QuietLogs() {
    static const bool done = [] {
        test::KTestEnvironment::Get().WriteKlogCfg("[DQ7]\nValue=never\n");
        return true;
    }();
    (void)done;
}

std::vector<uint8_t> PayloadOf(size_t n) {
    return std::vector<uint8_t>(n, 0x5A);
}

void EnvelopeEncodeDecode(benchmark::State& state) {
    const auto bytes = PayloadOf(size_t(state.range(0)));
    comm::KEnvelope out(5, 2, 7, 9);
    out.payload.Assign(bytes.data(), uint32_t(bytes.size()));
    KBufferHolder wire;
    wire.Allocate(comm::KEnvelope::HeaderSize + uint32_t(bytes.size()));
    comm::KEnvelope in;
    for (auto _ : state) {
        KBufferSerializer writer(wire);
        out.Serialize(writer);
        KBufferSerializer::Deserialize(in, wire);
        benchmark::DoNotOptimize(in.payload.GetData());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(wire.GetSize()));
}
BENCHMARK(EnvelopeEncodeDecode)->Arg(0)->Arg(64)->Arg(8096);

// The floor: the envelope's bytes copied out and back in.
void MemcpyOfTheSameBytes(benchmark::State& state) {
    const size_t n = comm::KEnvelope::HeaderSize + size_t(state.range(0));
    std::vector<uint8_t> source(n, 0x5A), wire(n), back(n);
    for (auto _ : state) {
        memcpy(wire.data(), source.data(), n);
        benchmark::ClobberMemory();
        memcpy(back.data(), wire.data(), n);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(n));
}
BENCHMARK(MemcpyOfTheSameBytes)->Arg(0)->Arg(64)->Arg(8096);

void CommClientRoundTrip(benchmark::State& state) {
    QuietLogs();
    test::KScriptedCommServer server;
    server.SetRecording(false);
    server.Up();
    comm::KCommClient client(klsDQ7, 0, 0, "bench", 0);
    client.Connect("B", "127.0.0.1", server.Port(),
                   comm::KHelloMsg(comm::KHelloMsg::VX9Server, 3, 4, 5),
                   comm::KCommClient::NoTimeLimit, false);
    for (auto _ : state) {
        comm::KEnvelope request(5, 2, 7, 9);
        if (client.SendCommand(request) != 2)
            state.SkipWithError("request failed");
    }
    client.Shutdown();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommClientRoundTrip)->UseRealTime();

// The frame of an empty envelope (4 + 17 bytes) each way.
void RawPingPong(benchmark::State& state) {
    QuietLogs();
    bench::RawPingPong(state, std::vector<uint8_t>(4 + comm::KEnvelope::HeaderSize, 0x11));
}
BENCHMARK(RawPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
