// links: vx9
// SIP calls per second end to end through the API (the shared library on a
// copy of the sample work directory, its SIP device with 400 channels, the
// media-server stand-in as a process of its own), over UDP on loopback, in
// one run:
//   sipp uac -> sipp uas                 (the peer against itself)
//   sipp uac -> the library: the application answers EV_NEW_CALL with
//               CM_CONNECT; sipp's BYE ends the call
//   the library -> sipp uas: the application places CM_MAKE_CALL at the
//               rate and clears with CM_DISCONNECT on EV_CONNECT
// For each, the highest rate at which under 0.1 % of the calls failed (the
// ladder of the SIP benchmarks; sipp's own ladder runs again beside each leg
// of the library, step by step in turn, and each leg is set against it); the
// counters give the rates, the library's ratios to sipp and the 99th
// percentile of vx9SendCommand (CM_MAKE_CALL) at half the highest calling
// rate.
//
// Run with the helper libraries' stand-ins on the library path and the
// library's places in a fresh folder (the sample is copied into the work
// directory), e.g.
//   d=$(mktemp -d)
//   PELMO_WORK_DIR=$d/work PELMO_LOG_DIR=$d/log PELMO_RUN_DIR=$d/run LD_LIBRARY_PATH=build-rel/VX9/stubs build-rel/bench/bench_sip_api_calls
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VX9/vx9api.h"
#include "bench/KSipBenchSupport.h"

using sipbench::CallsAt;
using sipbench::FreePort;
using sipbench::HighestRates;
using sipbench::KSippRun;
using sipbench::Passed;
using sipbench::SippToSipp;

namespace {

// Enough that the stack, not the channel count, bounds the rate: at the
// peers' rate a call holds its channel for a few milliseconds.
constexpr int kChannels = 400;
constexpr int kSipDeviceType = 17;
enum : int32_t {
    CM_DISCONNECT = 5,
    CM_CONNECT = 6,
    CM_MAKE_CALL = 13,
    EV_CHANNEL_FREE = 1,
    EV_CONNECT = 3,
    EV_CALL_FAIL = 6,
    EV_NEW_CALL = 14,
    EV_CHANNEL_FAIL = 48,
};

uint16_t sipPort = 0;
uint16_t FreeTcpPort() { return rozozi::test::KLoopbackServer::FreePort(SOCK_STREAM); }
int device = -1;

// The events of the library, handled in a thread of the application: the
// library's event thread only queues them.
class KApplication {
public:
    void Start() { worker = std::thread([this] { Run(); }); }
    void Stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        worker.join();
    }
    void Queue(int object, int32_t code) {
        {
            std::lock_guard<std::mutex> hold(lock);
            events.push_back({object, code});
        }
        changed.notify_all();
    }
    // A run's counters, from zero.
    void Reset(bool placing) {
        std::lock_guard<std::mutex> hold(lock);
        outgoing = placing;
        succeeded = failed = 0;
        free.clear();
        for (int n = 0; n < kChannels; ++n)
            if (!busy.count(n))
                free.push_back(n);
    }
    // A free channel for the next call, or -1.
    int TakeChannel() {
        std::lock_guard<std::mutex> hold(lock);
        if (free.empty())
            return -1;
        const int channel = free.front();
        free.pop_front();
        busy.insert(channel);
        return channel;
    }
    // A call that could not be placed (no free channel: -1).
    void CallRefused(int channel) {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++failed;
            if (channel >= 0 && busy.erase(channel))
                free.push_back(channel);
        }
        ended.notify_all();
    }
    // Waits until `calls` have ended, or for the limit.
    bool WaitEnded(long calls, std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(lock);
        return ended.wait_for(hold, limit, [&] { return succeeded + failed >= calls; });
    }
    // Waits until every channel is free again (a run's last calls clear).
    bool WaitIdle(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> hold(lock);
        return ended.wait_for(hold, limit, [&] { return busy.empty(); });
    }
    std::pair<long, long> Calls() {
        std::lock_guard<std::mutex> hold(lock);
        return {succeeded, failed};
    }

private:
    struct KEvent {
        int object;
        int32_t code;
    };
    void Run() {
        for (;;) {
            KEvent e{};
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return stopping || !events.empty(); });
                if (events.empty())
                    return;
                e = events.front();
                events.pop_front();
            }
            Handle(e);
        }
    }
    void Handle(const KEvent& e) {
        switch (e.code) {
            case EV_NEW_CALL: {
                std::lock_guard<std::mutex> hold(lock);
                busy.insert(e.object);
            }
                Send(e.object, CM_CONNECT);
                break;
            case EV_CONNECT:
                if (Placing(e.object))
                    Send(e.object, CM_DISCONNECT);
                break;
            case EV_CALL_FAIL:
            case EV_CHANNEL_FAIL: {
                std::lock_guard<std::mutex> hold(lock);
                if (outgoing && busy.count(e.object) && failedCalls.insert(e.object).second)
                    ++failed;
                break;
            }
            case EV_CHANNEL_FREE:
                Freed(e.object);
                break;
            default:
                break;
        }
    }
    // True for a call of this application's own (it marks it answered).
    bool Placing(int object) {
        std::lock_guard<std::mutex> hold(lock);
        return outgoing && busy.count(object) && answered.insert(object).second;
    }
    // A placed call counts as done once its channel is free again: a
    // success when it was answered, else a failure (once).
    void Freed(int object) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (outgoing && busy.count(object)) {
                if (answered.count(object))
                    ++succeeded;
                else if (!failedCalls.count(object))
                    ++failed;
                free.push_back(object);
            }
            answered.erase(object);
            failedCalls.erase(object);
            busy.erase(object);
        }
        ended.notify_all();
    }
    void Send(int object, int32_t code) {
        VX9_COMMAND command{object, code, nullptr};
        vx9SendCommand(device, &command);
    }

    std::mutex lock;
    std::condition_variable changed, ended;
    std::deque<KEvent> events;
    std::deque<int> free;
    std::set<int> busy, answered, failedCalls;
    long succeeded = 0, failed = 0;
    bool outgoing = false;
    bool stopping = false;
    std::thread worker;
};

KApplication application;

int32_t OnEvent(int32_t object, VX9_EVENT* event) {
    if (vx9GetDeviceType(event->DeviceId) == kSipDeviceType)
        application.Queue(object, event->Code);
    return 0;
}

// The sample copied into the work directory, with keys of system.yaml
// given new values.
bool WriteWorkDir(const std::string& work,
                  const std::vector<std::pair<std::string, std::string>>& keys) {
    namespace fs = std::filesystem;
    fs::create_directories(work);
    fs::copy(BENCH_SAMPLE_DIR, work,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string path = work + "/config/system.yaml";
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    std::string system = text.str();
    for (const auto& [key, value] : keys) {
        const size_t at = system.find("  " + key + ":");
        if (at == std::string::npos)
            return false;
        system.replace(at, system.find('\n', at) - at, "  " + key + ": " + value);
    }
    std::ofstream(path, std::ios::trunc) << system;
    return true;
}

pid_t SpawnMediaServer(uint16_t port) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (!freopen("/dev/null", "w", stdout))
            _exit(126);
        execl(BENCH_MEDIASERVER_STANDIN, BENCH_MEDIASERVER_STANDIN, std::to_string(port).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

bool SippToLibrary(int rate) {
    const long calls = CallsAt(rate);
    application.Reset(false);
    KSippRun uac({"-sn", "uac", "127.0.0.1:" + std::to_string(sipPort), "-r",
                  std::to_string(rate), "-m", std::to_string(calls)},
                 FreePort());
    uac.Wait();
    application.WaitIdle(std::chrono::seconds(10));
    const auto [ok, failed] = uac.Calls();
    return Passed(ok, failed, calls);
}

// Places `calls` calls at the rate against sipp's UAS; the latencies of
// vx9SendCommand(CM_MAKE_CALL) in microseconds when asked for.
bool LibraryToSipp(int rate, std::vector<double>* latencies) {
    const long calls = CallsAt(rate);
    const uint16_t uasPort = FreePort();
    KSippRun uas({"-sn", "uas", "-m", std::to_string(calls)}, uasPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the callee bind
    application.Reset(true);
    std::string params =
        "dest_addr=\"1000\" network_dest_addr=\"127.0.0.1:" + std::to_string(uasPort) + "\"";
    const auto interval = std::chrono::nanoseconds(1000000000L / rate);
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; n < calls; ++n) {
        std::this_thread::sleep_until(next);
        next += interval;
        const int channel = application.TakeChannel();
        if (channel < 0) {
            application.CallRefused(-1);
            continue;
        }
        VX9_COMMAND command{channel, CM_MAKE_CALL, params.data()};
        const auto start = std::chrono::steady_clock::now();
        const int result = vx9SendCommand(device, &command);
        if (latencies)
            latencies->push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        if (result != ksSuccess)
            application.CallRefused(channel);
    }
    application.WaitEnded(calls, std::chrono::seconds(20));
    application.WaitIdle(std::chrono::seconds(10));
    uas.Stop();
    const auto [ok, failed] = application.Calls();
    return Passed(ok, failed, calls);
}

bool LibraryToSippAt(int rate) { return LibraryToSipp(rate, nullptr); }

void BM_ApiCallsPerSecond(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    // The library takes its places from the environment when it is loaded.
    const char* work = getenv("PELMO_WORK_DIR");
    if (!work || !getenv("PELMO_LOG_DIR") || !getenv("PELMO_RUN_DIR")) {
        state.SkipWithError("PELMO_WORK_DIR, PELMO_LOG_DIR and PELMO_RUN_DIR must name fresh folders");
        return;
    }
    const uint16_t mediaPort = FreeTcpPort();
    sipPort = FreePort();
    if (!WriteWorkDir(work, {{"MediaServerPort", std::to_string(mediaPort)},
                             {"SignalingServerAddress", "127.0.0.1"},
                             {"SignalingServerPort", std::to_string(FreeTcpPort())},
                             {"VoIPChannels", std::to_string(kChannels)},
                             {"ListenPort", std::to_string(sipPort)},
                             {"ListenPortTcp", std::to_string(FreeTcpPort())},
                             {"ListenPortTls", std::to_string(FreeTcpPort())},
                             {"SipInterface", "[127.0.0.1]"},
                             {"Codecs", "[G711A, G711U]"}})) {
        state.SkipWithError("the sample work directory could not be written");
        return;
    }
    const pid_t media = SpawnMediaServer(mediaPort);
    application.Start();
    vx9RegisterEventHandler(&OnEvent);
    if (const char* failure = vx9Start(3, 4, 5)) {
        state.SkipWithError(failure);
    } else {
        for (int d = 0; d < vx9GetDeviceCount(); ++d)
            if (vx9GetDeviceType(d) == kSipDeviceType)
                device = d;
        // Each leg of the library step by step in turn with a ladder of sipp
        // against itself, and set against it: the load moves the floor
        // between moments, so each step of the two meets the same one.
        int sippBesideAnswering = 0, sippBesideCalling = 0, answering = 0, calling = 0;
        std::vector<double> latencies;
        for (auto _ : state) {
            std::tie(sippBesideAnswering, answering) = HighestRates(&SippToSipp, &SippToLibrary);
            std::tie(sippBesideCalling, calling) = HighestRates(&SippToSipp, &LibraryToSippAt);
            if (calling > 1)
                LibraryToSipp(calling / 2, &latencies);
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["sipp_to_sipp_cps"] = std::max(sippBesideAnswering, sippBesideCalling);
        state.counters["sipp_to_sipp_beside_answering_cps"] = sippBesideAnswering;
        state.counters["sipp_to_sipp_beside_calling_cps"] = sippBesideCalling;
        state.counters["sipp_to_api_cps"] = answering;
        state.counters["api_to_sipp_cps"] = calling;
        state.counters["api_answering_ratio"] =
            sippBesideAnswering ? double(answering) / sippBesideAnswering : 0;
        state.counters["api_calling_ratio"] =
            sippBesideCalling ? double(calling) / sippBesideCalling : 0;
        state.counters["make_call_p99_us"] =
            latencies.empty() ? 0 : latencies[size_t(0.99 * double(latencies.size() - 1))];
        vx9Stop();
    }
    application.Stop();
    kill(media, SIGTERM);
    waitpid(media, nullptr, 0);
}
BENCHMARK(BM_ApiCallsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
