// links: rozozi
// Round trip of the gateway's two busiest records, written into an
// envelope's payload (a counting pass, then the writing pass) and read back:
// a MAKE_CALL record with two media entries and a NEW_CALL record as an
// incoming INVITE fills it. Against a memcpy of the same byte count there
// and back, in the same run.
// Time per iteration: one round trip; bytes_per_second for the byte count.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "voip/Records/KVoIPCommandRecords.h"
#include "voip/Records/KVoIPEventRecords.h"

namespace {

voip::KVoIPSeizeMsg MakeCall() {
    voip::KVoIPSeizeMsg seize;
    seize.orig_display = "Alice Example";
    seize.orig_addr = "4000";
    seize.dest_addr = "5551234";
    seize.network_dest_addr = "192.0.2.9:5060";
    seize.header_extensions = {"X-Account: 77", "X-Route: trunk-2"};
    seize.media.resize(2);
    seize.media[0].audio_transport_type = 0;
    seize.media[0].codecs = {0, 1, 6};
    seize.media[0].packet_time = 20;
    seize.media[1].audio_transport_type = 2;
    seize.media[1].codecs = {0, 8};
    return seize;
}

voip::KVoIPSeizeEventMsg NewCall() {
    voip::KVoIPSeizeEventMsg invite;
    invite.dest_addr = "5000";
    invite.orig_display = "Bob";
    invite.orig_addr = "4711";
    invite.network_orig_addr = "198.51.100.20";
    invite.orig_port = 5060;
    invite.dest_request_uri_addr = "5000";
    invite.network_request_uri_addr = "192.0.2.1";
    invite.request_uri_port = 5060;
    invite.orig_via_addr = "198.51.100.20";
    invite.orig_via_port = 5060;
    invite.via_sent_by = {"198.51.100.20:5060", "203.0.113.5:5060"};
    invite.call_id = 4242;
    invite.transport_type = 0;
    invite.audio_transport_type = 0;
    invite.codecs = {0, 1};
    invite.sip_call_id = "a84b4c76e66710@pc33.example.com";
    return invite;
}

template <typename Record>
void RoundTrip(benchmark::State& state, Record record) {
    rozozi::KBufferHolder payload;
    for (auto _ : state) {
        payload.Build(record);
        Record read;
        rozozi::KBufferSerializer::Deserialize(read, payload);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * payload.GetSize());
    state.counters["bytes"] = payload.GetSize();
}

template <typename Record>
void Memcpy(benchmark::State& state, Record record) {
    rozozi::KBufferHolder payload;
    payload.Build(record);
    std::vector<uint8_t> source(payload.GetData(), payload.GetData() + payload.GetSize());
    std::vector<uint8_t> there(source.size()), back(source.size());
    for (auto _ : state) {
        memcpy(there.data(), source.data(), source.size());
        benchmark::ClobberMemory();
        memcpy(back.data(), there.data(), there.size());
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * source.size());
    state.counters["bytes"] = double(source.size());
}

void BM_MakeCallRoundTrip(benchmark::State& state) { RoundTrip(state, MakeCall()); }
void BM_MakeCallMemcpy(benchmark::State& state) { Memcpy(state, MakeCall()); }
void BM_NewCallRoundTrip(benchmark::State& state) { RoundTrip(state, NewCall()); }
void BM_NewCallMemcpy(benchmark::State& state) { Memcpy(state, NewCall()); }

BENCHMARK(BM_MakeCallRoundTrip);
BENCHMARK(BM_MakeCallMemcpy);
BENCHMARK(BM_NewCallRoundTrip);
BENCHMARK(BM_NewCallMemcpy);

}  // namespace

BENCHMARK_MAIN();
