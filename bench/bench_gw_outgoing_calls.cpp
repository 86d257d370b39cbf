// links: vx9_gw
// Outgoing calls per second through the gateway, INVITE to BYE over UDP on
// loopback, in one run:
//   sipp uac -> sipp uas                          (the peer against itself)
//   MAKE_CALL through GwSendCommand -> the kit -> sipp uas; the gateway's
//               event handler sends DISCONNECT on CONNECT
// For each, the highest rate at which under 0.1 % of the calls failed (the
// ladder of the SIP benchmarks); the counters give both rates and the
// gateway's ratio to sipp. The kit and the gateway's calls are set up anew
// for each run, so that an overloaded run leaves nothing behind.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "bench/KGwBenchSupport.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserApplicationCallback.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"

using namespace voip;

namespace {

constexpr uint32_t kChannels = 2000;

struct KGateway {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline std::atomic<long> connected{0}, failed{0}, freed{0};

    static int Entry(message* msg) {
        if (msg->from == sipkit::kEntitySsc)
            return KGwUserApplicationCallback(msg);
        return gwbench::StackManagement(msg, lock, changed, configured);
    }

    // The application: every answered call is released at once.
    static int Events(comm::KEnvelope& event) {
        switch (event.code) {
            case KGwEvtId::CONNECT: {
                ++connected;
                KVoIPDisconnectMsg disconnect;
                comm::KEnvelope command(1, KGwCmdId::DISCONNECT, 0xFFFFFFFF, event.id, disconnect);
                KGwManager::Instance()->SendCommand(command);
                break;
            }
            case KGwEvtId::CALL_FAIL:
                ++failed;
                break;
            case KGwEvtId::CHANNEL_FREE: {
                ++freed;
                std::lock_guard<std::mutex> guard(lock);
                changed.notify_all();
                break;
            }
            default:
                break;
        }
        return 0;
    }

    static void Prepare() {
        gwbench::PrepareLoopbackGateway(kChannels);
        connected = failed = freed = 0;
        GwRegisterEventHandler(&Events);
    }
};

// The kit and a fresh gateway for one run.
using KGatewayRun = gwbench::KKitRun<KGateway>;

bool GatewayToSipp(int rate) {
    KGatewayRun gateway;
    if (!gateway.started)
        return false;
    const long calls = sipbench::CallsAt(rate);
    const uint16_t uasPort = sipbench::FreePort();
    sipbench::KSippRun uas({"-sn", "uas", "-m", std::to_string(calls)}, uasPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the callee bind
    KVoIPSeizeMsg seize;
    seize.orig_addr = "gateway";
    seize.dest_addr = "service";
    seize.network_dest_addr = "127.0.0.1:" + std::to_string(uasPort);
    seize.media.emplace_back();
    long refused = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < calls; ++n) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(n * 1000000 / rate));
        comm::KEnvelope command(1, KGwCmdId::MAKE_CALL, 0xFFFFFFFF, uint32_t(n % kChannels), seize);
        if (GwSendCommand(command) != 0)
            ++refused;
    }
    // Every call placed ends (freed) within the bound, else the run failed.
    {
        std::unique_lock<std::mutex> guard(KGateway::lock);
        KGateway::changed.wait_for(guard, std::chrono::seconds(30),
                                   [&] { return KGateway::freed + refused >= calls; });
    }
    uas.Stop();
    const long ok = KGateway::connected;
    return sipbench::Passed(ok, calls - ok, calls) && refused == 0;
}

void BM_OutgoingCallsPerSecond(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    if (!KGatewayRun().started) {
        state.SkipWithError("the kit did not start");
        return;
    }
    int sipp = 0, gateway = 0;
    for (auto _ : state) {
        // Step by step in turn with sipp's own ladder, so that both meet
        // the same moments of the machine's load.
        std::tie(sipp, gateway) = sipbench::HighestRates(&sipbench::SippToSipp, &GatewayToSipp);
    }
    state.counters["sipp_to_sipp_cps"] = sipp;
    state.counters["gateway_to_sipp_cps"] = gateway;
    state.counters["gateway_ratio"] = sipp ? double(gateway) / sipp : 0;
}
BENCHMARK(BM_OutgoingCallsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
