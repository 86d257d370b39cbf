// links: rozozi
// The cost of a filtered-out Trace line, and written lines per second (each
// flushed to the file) against a plain write(2) per line of the same bytes
// into the same folder, the two taking turns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ROzozi/KLogger.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::test::KTestEnvironment;

KLogger& Logger() {
    static KLogger* logger = [] {
        KTestEnvironment::Get().WriteKlogCfg("MaxLogFileSize=4000000000\n[VX9]\nValue=never\n");
        return new KLogger(klsVX9, 1, "VX9", "bench");
    }();
    return *logger;
}

void FilteredTrace(benchmark::State& state) {
    KLogger& log = Logger();
    int i = 0;
    for (auto _ : state)
        log.Trace("call %d state %s", ++i, "ALERTING");
}
BENCHMARK(FilteredTrace);

void WrittenLines(benchmark::State& state) {
    KLogger& log = Logger();
    int i = 0;
    for (auto _ : state)
        log.Notice("call %8d answered on channel %3d", ++i, 7);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(WrittenLines)->Threads(1)->Threads(8)->UseRealTime();

// The same bytes as a written line: header, label, text and line end.
const std::string& PlainLine() {
    static const std::string line =
        "N|19/12/2026 03:32:54.368|VX9     | call 12345678 answered on channel   7\n";
    return line;
}

// One descriptor shared by every thread, opened before any of them writes.
int PlainFile() {
    static const int fd = open((KTestEnvironment::Get().LogDir() + "/plain.log").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND, 0644);
    return fd;
}

void PlainWritePerLine(benchmark::State& state) {
    const int fd = PlainFile();
    if (fd < 0) {
        state.SkipWithError("cannot open the plain log");
        return;
    }
    const std::string& line = PlainLine();
    for (auto _ : state) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            state.SkipWithError("short or failed write");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PlainWritePerLine)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

// A write(2) into a file costs up to half again as much at some moments as
// at others (the file system's journal and writeback), over whole
// repetitions: the lines and their floor take turns, repetition by
// repetition in a random order, so that both meet the same moments.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
