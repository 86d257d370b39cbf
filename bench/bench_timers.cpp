// links: rozozi
// Arming and disarming one timer while 10 000 or 100 000 others are armed.
#include <benchmark/benchmark.h>

#include "ROzozi/TimerManager.h"
#include "tests/support/KTestEnvironment.h"

namespace {

void Nothing(void*) {}

void ArmAndDisarm(benchmark::State& state) {
    TimerManager* timers = TimerManager::instance();
    const auto running = static_cast<size_t>(state.range(0));
    // Far in the future, spread over an hour so that they sort.
    while (TimerManager::ArmedTimers() < running)
        timers->startTimer(3600000 + static_cast<unsigned>(TimerManager::ArmedTimers() % 3600000),
                           nullptr, &Nothing);
    unsigned int ms = 0;
    for (auto _ : state) {
        unsigned int id = timers->startTimer(600000 + (ms++ % 1800000), nullptr, &Nothing);
        benchmark::DoNotOptimize(timers->stopTimer(id));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ArmAndDisarm)->Arg(10000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
