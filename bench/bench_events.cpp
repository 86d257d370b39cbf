// links: vx9_core
// Events per second from the devices' event queues to the application's
// callback (each delivery offers the event to the API's event log, takes the
// library-wide callback lock and frees the block), with 1 and with 8
// dispatching devices, with the event log's Trace off and on, against the
// same blocks handed through a deque under a mutex to a thread that calls
// the same callback; an uncontended lock and unlock beside them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "ROzozi/KHostSystem.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KLogManager.h"
#include "ROzozi/KLogger.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventQueue.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/tests/KBareDevice.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

// The filter is read once, when the first logger of the process is made:
// klog.cfg is in place during static initialisation, before any logger.
const bool filterWritten = [] {
    KTestEnvironment::Get().WriteKlogCfg("[KLogger]\nFullLog=false\n[IntfVX9]\nValue=never\n");
    return true;
}();

constexpr int kDevices = 8;

// The devices the events name, so that the event log's look-ups find them
// as they do in service.
class KBenchDevices : public KApiDeviceManager {
public:
    KBenchDevices() {
        for (int d = 0; d < kDevices; ++d)
            devices.push_back(std::make_unique<vx9test::KBareDevice>());
    }
    void AddDevices(std::vector<KBridge*>&) override {}
    unsigned GetDeviceCount() const override { return static_cast<unsigned>(devices.size()); }
    KApiDevice* GetDevice(unsigned number) override {
        if (number >= devices.size())
            throw KBaseException("Invalid device %u", number);
        return devices[number].get();
    }
    KCtBusState GetCtBusState() const override { return {}; }
    int SevranoCommand(VX9_COMMAND*) override { return ksNotAvailable; }
    void NotifySevranoStatus() override {}

private:
    std::vector<std::unique_ptr<vx9test::KBareDevice>> devices;
};

bool EventTraceActive() {
    KLogManager* manager = KLogManager::GetMe(false);
    return manager && manager->IsActive(klTrace, klsIntfVX9, KLogAllOptions);
}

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
        (void)filterWritten;
        vx9_init();
        static KBenchDevices devices;
        DeviceManager = &devices;
        vx9RegisterEventHandler(&Count);
        return true;
    }();
    (void)loaded;
}

// Trace on or off for the API's event log for one benchmark; false when the
// filter does not say what was asked.
bool SetEventTrace(bool on) {
    if (on)
        KLogger::OverwriteOption(klsIntfVX9, KLogAllOptions);
    else
        KLogger::ReleaseOverwrittenOption(klsIntfVX9);
    return EventTraceActive() == on;
}

void EventsToCallback(benchmark::State& state) {
    LoadLibrary();
    const bool traced = state.range(1) != 0;
    if (!SetEventTrace(traced)) {
        state.SkipWithError("the event log's Trace filter is not as asked");
        return;
    }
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
    SetEventTrace(false);
    state.SetItemsProcessed(state.iterations() * devices * kBatch);
    state.counters["time_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * devices * kBatch,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(EventsToCallback)
    ->ArgNames({"devices", "trace"})
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The floor: the same event blocks, queued while the timing is paused as
// above, taken one at a time from a deque under a mutex by one thread that
// calls the same callback and frees each block.
void DequeToCallback(benchmark::State& state) {
    LoadLibrary();
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::pair<int, KEventBlock>> events;
    bool open = false, stop = false;
    std::thread consumer([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [&] { return stop || (open && !events.empty()); });
            if (stop)
                return;
            auto [object, event] = std::move(events.front());
            events.pop_front();
            hold.unlock();
            Count(object, event.get());
            event.reset();
            hold.lock();
        }
    });
    for (auto _ : state) {
        state.PauseTiming();
        delivered = 0;
        target = kBatch;
        {
            std::lock_guard<std::mutex> hold(mutex);
            open = false;
            for (int i = 0; i < kBatch; ++i)
                events.emplace_back(i % 30, NewEventBlock(3, i, 0, 0, nullptr, 0, VX9_OBJ_CHANNEL));
        }
        state.ResumeTiming();
        {
            std::lock_guard<std::mutex> hold(mutex);
            open = true;
        }
        wake.notify_one();
        std::unique_lock<std::mutex> hold(doneMutex);
        done.wait(hold, [] { return delivered.load() >= target; });
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        stop = true;
    }
    wake.notify_one();
    consumer.join();
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(DequeToCallback)->UseRealTime()->Unit(benchmark::kMillisecond);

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
