// links: vx9client_core
// The client library's audio streaming at scale: the media-server stand-in
// pumps a Transmit and a Receive packet per stream every 20 ms and the
// library's workers (30 channels each, a pass every 4 ms) fill the rings
// and answer one Play packet per pair, over UDP and shared memory. Beside
// it a bare loop moves the same packets through the same transports with
// no rings and no pacing logic. Figures: Play packets a second (50 a
// channel is the target), client CPU per channel (the pump's own time
// taken out), and the jitter of the Play intervals at the pump.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "client/KAudioConnectionManager.h"
#include "client/KClientAudioConnection.h"
#include "client/KClientAudioThread.h"
#include "platform/mediaserver/KMediaServerStreams.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using Clock = std::chrono::steady_clock;
using rozozi::test::KTestEnvironment;

// No Trace lines (the filter is read when the first logger is made, so it
// is in place during static initialisation), and the MediaServer section
// the library sizes its rings and segments from.
const bool settingsWritten = [] {
    KTestEnvironment::Get().WriteKlogCfg("[KLogger]\nFullLog=false\n");
    KTestEnvironment::WriteFile(KTestEnvironment::Get().WorkDir() + "/config/system.yaml",
                                "---\nMediaServer:\n  StreamBufferSize: 100\n");
    return true;
}();
constexpr auto kWarmUp = std::chrono::milliseconds(600);
constexpr auto kWindow = std::chrono::seconds(2);
constexpr uint32_t kClientPortBase = 30000;

double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void RaiseDescriptorLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

hmp::KStreamingConnectionInfo Request(bool shared, uint32_t n) {
    hmp::KStreamingConnectionInfo details;
    details.codec = 0;
    details.client = shared ? riviz::KConnectionInfo(riviz::ckSharedMemory, "127.0.0.1", 0, "")
                            : riviz::KConnectionInfo(riviz::ckUdp, "127.0.0.1", kClientPortBase + n, "");
    return details;
}

// The bare loop: every 4 ms each of its channels takes what came and sends
// a prepared Play packet for every two packets taken.
class KBareWorker {
public:
    void Add(std::unique_ptr<vx9client::KClientAudioConnection> c) {
        c->Transport().SetAsync();
        channels.push_back({std::move(c), 0});
    }
    void Start() {
        thread = std::thread([this] {
            hmp::KAudioPacket play;
            play.type = hmp::KAudioPacket::Play;
            play.audio.Allocate(320);
            hmp::KAudioPacket in;
            while (!stop) {
                for (auto& [connection, count] : channels) {
                    for (int i = 0; i < 2 && count < 2; ++i) {
                        if (!connection->Transport().Receive(in))
                            break;
                        ++count;
                    }
                    if (count >= 2 && connection->Transport().Send(play))
                        count -= 2;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    ~KBareWorker() {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

private:
    std::vector<std::pair<std::unique_ptr<vx9client::KClientAudioConnection>, int>> channels;
    std::atomic<bool> stop{false};
    std::thread thread;
};

void Streams(benchmark::State& state, bool shared, bool bare) {
    RaiseDescriptorLimit();
    const auto count = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        // A pump thread per 100 streams, so that the stand-in keeps time.
        mediaserver::KMediaServerStreams server(100, "127.0.0.1", 0, count / 100 + 1);
        std::vector<std::unique_ptr<vx9client::KClientAudioThread>> workers;
        std::vector<std::unique_ptr<KBareWorker>> bareWorkers;
        try {
            for (uint32_t n = 0; n < count; ++n) {
                hmp::KStreamingConnectionInfo details = Request(shared, n);
                if (server.Open(1, n, details) != 0)
                    throw std::runtime_error("the stand-in refused a stream");
                auto connection = std::make_unique<vx9client::KClientAudioConnection>(details, 1, n);
                const size_t worker = n / vx9client::KClientAudioThread::MaxChannels;
                if (bare) {
                    if (worker == bareWorkers.size())
                        bareWorkers.push_back(std::make_unique<KBareWorker>());
                    bareWorkers.back()->Add(std::move(connection));
                } else {
                    if (worker == workers.size())
                        workers.push_back(std::make_unique<vx9client::KClientAudioThread>(int(worker) + 1));
                    auto* data = new vx9client::KAudioChannelData(1, n);
                    data->connection = std::move(connection);
                    data->reading = data->writing = true;
                    workers.back()->AddConnection(data);
                }
            }
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            break;
        }
        for (auto& w : bareWorkers)
            w->Start();
        std::this_thread::sleep_for(kWarmUp);
        server.RecordIntervals(true);
        const uint64_t plays0 = server.TotalPlays();
        const double cpu0 = ProcessCpuSeconds() - server.PumpCpuSeconds();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        const uint64_t plays = server.TotalPlays() - plays0;
        const double cpu = ProcessCpuSeconds() - server.PumpCpuSeconds() - cpu0;
        std::vector<int64_t> gaps = server.Intervals();
        state.counters["plays_per_s"] = static_cast<double>(plays) / wall;
        state.counters["target_per_s"] = 50.0 * count;
        state.counters["client_cpu_pct_per_ch"] = cpu / wall / count * 100.0;
        if (!gaps.empty()) {
            std::vector<double> deviation;
            for (int64_t g : gaps)
                deviation.push_back(std::fabs(static_cast<double>(g) / 1000.0 - 20.0));
            std::sort(deviation.begin(), deviation.end());
            state.counters["jitter_p50_ms"] = deviation[deviation.size() / 2];
            state.counters["jitter_p99_ms"] = deviation[deviation.size() * 99 / 100];
        }
        workers.clear();
        bareWorkers.clear();
    }
}

void LibraryUdp(benchmark::State& s) { Streams(s, false, false); }
void BareUdp(benchmark::State& s) { Streams(s, false, true); }
void LibrarySharedMemory(benchmark::State& s) { Streams(s, true, false); }
void BareSharedMemory(benchmark::State& s) { Streams(s, true, true); }

#define STREAMS(f) BENCHMARK(f)->Arg(30)->Arg(300)->Arg(2000)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond)
STREAMS(LibraryUdp);
STREAMS(BareUdp);
STREAMS(LibrarySharedMemory);
STREAMS(BareSharedMemory);

}  // namespace

BENCHMARK_MAIN();
