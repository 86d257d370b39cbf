// links: vx9_gw
// The gateway manager's two lookups on every command and event path: a
// call by its unique call id (timers, queued work, STUN sessions) and the
// channel bound to a call, with 30, 480 and 4800 calls each bound to its own
// channel over two user agents. Lookups go in a shuffled order of the living
// calls, so that neither the table order nor the cache favours them.
// Time per iteration: one lookup; the ratio 4800/30 should stay near 1.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gw/KGwManager.h"

namespace {

struct KCalls {
    explicit KCalls(uint32_t count) {
        voip::KGwManager& manager = *voip::KGwManager::Instance();
        manager.RemoveUserAgents();
        manager.RemoveChannels();
        manager.VoipChannelCount = manager.InterconnectionChannelCount = 0;
        manager.SetChannelCount(count, 0);
        voip::KGwInterfaceAddress address;
        address.Address = "192.0.2.1";
        voip::KGwUserAgent* agents[2] = {manager.AddUserAgent(address),
                                         manager.AddUserAgent(address)};
        voip::KGwProfile* profiles[2] = {agents[0]->AddProfile("192.0.2.1"),
                                         agents[1]->AddProfile("192.0.2.1")};
        for (uint32_t n = 0; n < count; ++n) {
            voip::KGwCall* call = agents[n % 2]->AddCall(profiles[n % 2], 0xFFFF);
            manager.GetChannel(n)->SetCall(call);
            calls.push_back(call);
            ids.push_back(call->UniqueCallId);
        }
        std::mt19937 order(7);
        std::shuffle(calls.begin(), calls.end(), order);
        std::shuffle(ids.begin(), ids.end(), order);
    }
    ~KCalls() {
        voip::KGwManager& manager = *voip::KGwManager::Instance();
        manager.RemoveChannels();
        manager.RemoveUserAgents();
    }
    std::vector<voip::KGwCall*> calls;
    std::vector<uint32_t> ids;
};

void BM_GetCallByUniqueCallId(benchmark::State& state) {
    KCalls calls(static_cast<uint32_t>(state.range(0)));
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetCallByUniqueCallId(calls.ids[at]));
        if (++at == calls.ids.size()) at = 0;
    }
}

void BM_GetChannelOfCall(benchmark::State& state) {
    KCalls calls(static_cast<uint32_t>(state.range(0)));
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(manager.GetChannel(*calls.calls[at]));
        if (++at == calls.calls.size()) at = 0;
    }
}

BENCHMARK(BM_GetCallByUniqueCallId)->Arg(30)->Arg(480)->Arg(4800);
BENCHMARK(BM_GetChannelOfCall)->Arg(30)->Arg(480)->Arg(4800);

}  // namespace

BENCHMARK_MAIN();
