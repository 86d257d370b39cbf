// links: vx9_core
#include <benchmark/benchmark.h>

#include <string>

#include "VX9/KCommandParams.h"
#include "VX9/KProtocolDefs.h"

namespace {

// Times parsing this option string into a KMakeCallParams and reading one value, against a bare
// copy of the same text, and separately times GetDef on a manager built before the loop.
const std::string kMakeCall =
    "dest_addr='551132221234' orig_addr='5511987654321' sip_profile=carrier1 "
    "sip_use_prack=yes voip_codecs='pcma,pcmu,g729' isdn_orig_type_of_number=national "
    "answer_timeout=30000 orig_name=\"Front Desk\"";

void MakeCallParams(benchmark::State& state) {
    // One writable buffer serves every iteration, so the parses stay comparable only while the
    // constructor leaves the text unchanged.
    std::string text = kMakeCall;
    for (auto _ : state) {
        KMakeCallParams params(text.data());
        benchmark::DoNotOptimize(params.Value(0));
    }
}
BENCHMARK(MakeCallParams);

// The floor: copying the same text, which every parse does once.
void CopyText(benchmark::State& state) {
    for (auto _ : state) {
        std::string copy = kMakeCall;
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(CopyText);

void RowLookup(benchmark::State& state) {
    KProtocolDefsManager manager;
    int code = 0;
    for (auto _ : state) {
        // 25 and 256 share no factor, so all 6400 argument pairs come up before one repeats; code
        // 256 gives 6 and 0.
        benchmark::DoNotOptimize(manager.GetDef(code % 25, kctCommand, code & 255));
        ++code;
    }
}
BENCHMARK(RowLookup);

}  // namespace

BENCHMARK_MAIN();
