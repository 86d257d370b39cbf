// links: vx9_gw
// Incoming calls per second through the gateway, INVITE to BYE over UDP on
// loopback, in one run:
//   sipp uac -> sipp uas                         (the peer against itself)
//   sipp uac -> the kit -> the gateway, whose event handler answers CONNECT
//               on NEW_CALL; sipp's BYE ends the call
// For each, the highest rate at which under 0.1 % of the calls failed (the
// ladder of the SIP benchmarks); the counters give both rates and the
// gateway's ratio to sipp. The kit and the gateway's calls are set up anew
// for each run, so that an overloaded run leaves nothing behind.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <string>

#include "ROzozi/KConfig.h"
#include "ROzozi/KEnvelope.h"
#include "bench/KGwBenchSupport.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserApplicationCallback.h"
#include "sipkit/KSipTransport.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"

using namespace voip;

namespace {

constexpr uint32_t kChannels = 2000;

struct KGateway {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;

    // Stack management is answered here; session control goes to the
    // gateway as the stack delivers it.
    static int Entry(message* msg) {
        if (msg->from == sipkit::kEntitySsc)
            return KGwUserApplicationCallback(msg);
        return gwbench::StackManagement(msg, lock, changed, configured);
    }

    // The application: every offered call is answered at once.
    static int Events(comm::KEnvelope& event) {
        gwbench::ConnectOffered(event);
        return 0;
    }

    // User agent 0 serves the kit's access for the whole benchmark; each run
    // starts with no call and every channel free.
    static void Prepare() {
        gwbench::PrepareLoopbackGateway(kChannels);
        GwRegisterEventHandler(&Events);
    }
};

// The kit and a fresh gateway for one run.
using KGatewayRun = gwbench::KKitRun<KGateway>;

bool SippToGateway(int rate) {
    KGatewayRun gateway;
    if (!gateway.started)
        return false;
    const long calls = sipbench::CallsAt(rate);
    sipkit::KLocalAccess local;
    sipkit::FindLocalAccess(0, 'U', local);
    sipbench::KSippRun uac({"-sn", "uac", "127.0.0.1:" + std::to_string(local.addr.port), "-r",
                            std::to_string(rate), "-m", std::to_string(calls)},
                           sipbench::FreePort());
    uac.Wait();
    const auto [ok, failed] = uac.Calls();
    return sipbench::Passed(ok, failed, calls);
}

void BM_IncomingCallsPerSecond(benchmark::State& state) {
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
        std::tie(sipp, gateway) = sipbench::HighestRates(&sipbench::SippToSipp, &SippToGateway);
    }
    state.counters["sipp_to_sipp_cps"] = sipp;
    state.counters["sipp_to_gateway_cps"] = gateway;
    state.counters["gateway_ratio"] = sipp ? double(gateway) / sipp : 0;
}
BENCHMARK(BM_IncomingCallsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
