// links: vx9_core
// Events from CreateAndEnqueueEvent on 8 producing threads through one
// device's event queue to its delivery, against a mutex plus std::deque
// queue with a consumer thread doing the same handoff of the same blocks.
// Counters: events per second and the p99 latency from building the event
// to its delivery.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "VX9/KDevice.h"
#include "VX9/KEventCreation.h"
#include "VX9/tests/KBareDevice.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kProducers = 8;
constexpr int kEach = 5000;  // events per producer and iteration
constexpr int kTotal = kProducers * kEach;

// Build times, indexed by the event's AddInfo; latencies by the same index.
struct KTimes {
    std::vector<Clock::time_point> built = std::vector<Clock::time_point>(kTotal);
    std::vector<double> latency = std::vector<double>(kTotal);
    std::atomic<int> delivered{0};
    std::mutex mutex;
    std::condition_variable done;

    void Deliver(VX9_EVENT* event) {
        const auto n = static_cast<size_t>(event->AddInfo);
        latency[n] = std::chrono::duration<double, std::micro>(Clock::now() - built[n]).count();
        if (delivered.fetch_add(1) + 1 == kTotal) {
            std::lock_guard<std::mutex> hold(mutex);
            done.notify_one();
        }
    }
    void Wait() {
        std::unique_lock<std::mutex> hold(mutex);
        done.wait(hold, [this] { return delivered.load() == kTotal; });
    }
    double P99() {
        std::sort(latency.begin(), latency.end());
        return latency[static_cast<size_t>(kTotal * 0.99)];
    }
};

// The baseline: one list under a mutex and a consumer woken per event.
class KDequeQueue {
public:
    explicit KDequeQueue(KTimes& times) : times(times), consumer([this] { Consume(); }) {}
    ~KDequeQueue() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ending = true;
        }
        wake.notify_one();
        consumer.join();
    }
    void PutEvent(KEventBlock event) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back(std::move(event));
        }
        wake.notify_one();
    }

private:
    void Consume() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [this] { return ending || !events.empty(); });
            if (events.empty())
                return;
            KEventBlock next = std::move(events.front());
            events.pop_front();
            hold.unlock();
            times.Deliver(next.get());
            next.reset();
            hold.lock();
        }
    }

    KTimes& times;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<KEventBlock> events;
    bool ending = false;
    std::thread consumer;
};

const rozozi::kstring kText("call=\"1\" number=\"5551234\"");

template <typename Target>
void Produce(KTimes& times, Target* target) {
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&times, target, p] {
            for (int i = 0; i < kEach; ++i) {
                const int n = p * kEach + i;
                times.built[static_cast<size_t>(n)] = Clock::now();
                CreateAndEnqueueEvent(9, target, kText, n, 0);
            }
        });
    for (std::thread& producer : producers)
        producer.join();
    times.Wait();
}

void Report(benchmark::State& state, std::vector<double>& p99s) {
    std::sort(p99s.begin(), p99s.end());
    state.counters["events_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kTotal, benchmark::Counter::kIsRate);
    state.counters["p99_us"] = p99s[p99s.size() / 2];
}

void BM_DeviceEventQueue(benchmark::State& state) {
    std::vector<double> p99s;
    for (auto _ : state) {
        KTimes times;
        vx9test::KBareDevice device([&times](int, VX9_EVENT* event) { times.Deliver(event); });
        Produce(times, &device);
        state.PauseTiming();
        p99s.push_back(times.P99());
        state.ResumeTiming();
    }
    Report(state, p99s);
}
BENCHMARK(BM_DeviceEventQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MutexDequeQueue(benchmark::State& state) {
    std::vector<double> p99s;
    for (auto _ : state) {
        KTimes times;
        KDequeQueue queue(times);
        Produce(times, &queue);
        state.PauseTiming();
        p99s.push_back(times.P99());
        state.ResumeTiming();
    }
    Report(state, p99s);
}
BENCHMARK(BM_MutexDequeQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
