// links: vx9_core
// Events per second from the devices' event queues to the application's
// callback (each delivery logs the event, takes the library-wide callback
// lock and frees the block), with 1 and with 8 dispatching devices, against
// the cost of an uncontended mutex handoff.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventQueue.h"
#include "VX9/KMonitor.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

constexpr int kBatch = 20000;  // events per device and iteration

std::atomic<long> delivered{0};
std::mutex doneMutex;
std::condition_variable done;
long target = 0;

int32_t Count(int32_t, VX9_EVENT*) {
    if (delivered.fetch_add(1, std::memory_order_relaxed) + 1 == target) {
        std::lock_guard<std::mutex> hold(doneMutex);
        done.notify_one();
    }
    return 0;
}

void LoadLibrary() {
    static bool loaded = [] {
        KTestEnvironment::Get().WriteKlogCfg("[KLogger]\nFullLog=false\n[IntfVX9]\nValue=never\n");
        vx9_init();
        vx9RegisterEventHandler(&Count);
        return true;
    }();
    (void)loaded;
}

void EventsToCallback(benchmark::State& state) {
    LoadLibrary();
    const int devices = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<KEventQueue>> queues;
    for (int d = 0; d < devices; ++d)
        queues.push_back(std::make_unique<KEventQueue>("bench", KEventQueue::Delivery{}, false));
    for (auto _ : state) {
        state.PauseTiming();
        delivered = 0;
        target = static_cast<long>(devices) * kBatch;
        for (int d = 0; d < devices; ++d)
            for (int i = 0; i < kBatch; ++i)
                queues[d]->Enqueue(i % 30, NewEventBlock(3, i, d, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        state.ResumeTiming();
        for (auto& queue : queues)
            queue->SetReady(true);
        {
            std::unique_lock<std::mutex> hold(doneMutex);
            done.wait(hold, [] { return delivered.load() >= target; });
        }
        state.PauseTiming();
        for (auto& queue : queues)
            queue->SetReady(false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * devices * kBatch);
}
BENCHMARK(EventsToCallback)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void UncontendedMutexHandoff(benchmark::State& state) {
    std::mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UncontendedMutexHandoff);

void UncontendedCallbackLock(benchmark::State& state) {
    void* lock = KHostSystem::CreateLocalMutex();
    for (auto _ : state) {
        KHostSystem::EnterLocalMutex(lock);
        benchmark::ClobberMemory();
        KHostSystem::LeaveLocalMutex(lock);
    }
    KHostSystem::DeleteLocalMutex(lock);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(UncontendedCallbackLock);

}  // namespace

BENCHMARK_MAIN();
