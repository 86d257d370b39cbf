// links: vx9_core
// Channel commands routed from 8 threads to the 30 channels of one group:
// through the device's command routing (definition rows, the channel map,
// the group lock and the counted references of each channel instance);
// the reference steps of that routing alone; and the same steps with the
// same channel objects held by std::shared_ptr.
// Counter: commands per second (items_per_second).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "VX9/KDevice.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/tests/KTestChannels.h"

namespace {

constexpr int kThreads = 8;
constexpr uint32_t kChannels = 30;
constexpr int kCode = 10;

int Handler(KChannelRef* ref, VX9_COMMAND*, VX9_CMD_DEF*) {
    benchmark::DoNotOptimize((*ref)->GetTimeSlot());
    return ksSuccess;
}

// One device for all threads, built by the first.
struct KShared {
    KShared() {
        ProtocolDefsManager = new KProtocolDefsManager();
        device.AddGroup(ksigISDNUser, kChannels);
        device.InitCmdDef(kCode, reinterpret_cast<KDefHandler>(&Handler))->ObjectKind = kokChannel;
        for (uint32_t n = 0; n < kChannels; ++n)
            owned.emplace_back(device.Ref(n).Channel(), [](KMixerChannel*) {});
    }
    vx9test::KChannelTestDevice device;
    // The same channels counted by shared pointers (the group owns them).
    std::vector<std::shared_ptr<KMixerChannel>> owned;
};
KShared& Shared() {
    static KShared shared;
    return shared;
}

void BM_CountedChannelRefs(benchmark::State& state) {
    KDevice& device = Shared().device;
    int object = state.thread_index();
    for (auto _ : state) {
        VX9_COMMAND command{object, kCode, nullptr};
        benchmark::DoNotOptimize(device.SendCommand(&command));
        object = (object + 1) % kChannels;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountedChannelRefs)->Threads(kThreads)->UseRealTime();

// The same steps as the shared pointers below, with counted references
// from the device's channel list: what the routing pays for the counting.
void BM_CountedRefsAlone(benchmark::State& state) {
    KChannelList& list = Shared().device.GetChannelList();
    uint32_t object = static_cast<uint32_t>(state.thread_index());
    for (auto _ : state) {
        int result = ksInvalidState;
        {
            KChannelRef checked = list.GetChannel(object);
            if (checked->GetSignaling() != ksigInactive)
                result = checked->GetCurrentCallStatus() == kcsFree ? ksSuccess : ksFail;
        }
        if (result == ksSuccess) {
            KChannelRef reference = list.GetChannel(object);
            benchmark::DoNotOptimize(reference->GetTimeSlot());
        }
        benchmark::DoNotOptimize(result);
        object = (object + 1) % kChannels;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CountedRefsAlone)->Threads(kThreads)->UseRealTime();

// The routing steps of a channel command with shared pointers: a checked
// copy for the signalling and call status, then one for the handler.
void BM_SharedPtrChannelRefs(benchmark::State& state) {
    const auto& owned = Shared().owned;
    int object = state.thread_index();
    for (auto _ : state) {
        int result = ksInvalidState;
        {
            std::shared_ptr<KMixerChannel> checked = owned.at(object);
            if (checked->GetSignaling() != ksigInactive)
                result = checked->GetCurrentCallStatus() == kcsFree ? ksSuccess : ksFail;
        }
        if (result == ksSuccess) {
            std::shared_ptr<KMixerChannel> reference = owned.at(object);
            benchmark::DoNotOptimize(reference->GetTimeSlot());
        }
        benchmark::DoNotOptimize(result);
        object = (object + 1) % kChannels;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedPtrChannelRefs)->Threads(kThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
