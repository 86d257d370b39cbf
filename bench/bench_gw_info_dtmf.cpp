// links: vx9_gw
// INFO DTMF requests per second in one established call, over UDP on
// loopback, one request at a time (each after the 200 of the one before),
// in one run:
//   sipp uac -> sipp uas        2000 INFO of the uac, answered 200 by the uas
//   the gateway -> sipp         the application's SEND_DTMF (telephone-event,
//                               the SIP DTMF of CM_SIP_DIAL_DTMF) in the call
//                               sipp made to it, each answered 200 by sipp
// The counters give both rates and the gateway's ratio to sipp.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>
#include <unistd.h>

#include <chrono>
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
#include "sipkit/KSscHandle.h"
#include "voip/Config/VoIPConfig.h"
#include "voip/Records/KVoIPCommandRecords.h"

using namespace voip;
using Clock = std::chrono::steady_clock;

namespace {

// As many as sipp's own sender scenario sends.
constexpr int kInfos = 2000;
constexpr auto kWait = std::chrono::seconds(10);
constexpr uint8_t kInfoAnswered = sipkit::kInfo + sipkit::kCo;

std::string Scenario(const char* name) { return std::string(SIPKIT_SCENARIO_DIR) + "/" + name; }

// The status of an answer the kit reports; 0 without one.
int Status(const message* msg) {
    ssc_handle* handle = ssc_alloc_handle();
    int status = 0;
    if (ssc_unformat_msg(handle, msg) == 2)
        if (const ssc_header* line = ssc_parse_header(handle, sipkit::SSC_H_STATUS, 0, 1))
            status = int(line->number);
    ssc_free_handle(handle);
    return status;
}

struct KGateway {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline bool connected = false;
    static inline bool freed = false;
    static inline uint32_t channel = 0;
    static inline long answered = 0;

    // Stack management is answered here; session control goes to the
    // gateway as the stack delivers it, and the 200s to its INFO counted.
    static int Entry(message* msg) {
        if (msg->from == sipkit::kEntitySsc) {
            const bool answer = msg->code == kInfoAnswered && Status(msg) == 200;
            const int result = KGwUserApplicationCallback(msg);
            if (answer) {
                std::lock_guard<std::mutex> guard(lock);
                ++answered;
                changed.notify_all();
            }
            return result;
        }
        return gwbench::StackManagement(msg, lock, changed, configured);
    }

    // The application: the offered call is answered at once.
    static int Events(comm::KEnvelope& event) {
        gwbench::ConnectOffered(event);
        std::lock_guard<std::mutex> guard(lock);
        if (event.code == KGwEvtId::CONNECT) {
            channel = event.id;
            connected = true;
        }
        if (event.code == KGwEvtId::CHANNEL_FREE && connected)
            freed = true;
        changed.notify_all();
        return 0;
    }

    template <typename Predicate>
    static bool Await(Predicate predicate) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, kWait, predicate);
    }

    static void Prepare() {
        gwbench::PrepareLoopbackGateway(2);
        std::lock_guard<std::mutex> guard(lock);
        connected = freed = false;
        answered = 0;
        GwRegisterEventHandler(&Events);
    }
};

// The kit and a fresh gateway for one run.
using KGatewayRun = gwbench::KKitRun<KGateway>;

// Requests per second of sipp against itself; 0 when the run failed.
double SippToSipp() {
    const uint16_t uasPort = sipbench::FreePort();
    sipbench::KSippProcess uas({"-sf", Scenario("uas_info_answerer.xml"), "-m", "1"}, uasPort);
    if (!sipbench::UdpBound(uasPort))
        return 0;
    const auto start = Clock::now();
    sipbench::KSippProcess uac({"-sf", Scenario("uac_info_sender.xml"), "-m", "1",
                                "127.0.0.1:" + std::to_string(uasPort)},
                               sipbench::FreePort());
    const int status = uac.Wait();
    const std::chrono::duration<double> took = Clock::now() - start;
    return status == 0 && uas.Wait() == 0 ? kInfos / took.count() : 0;
}

// Requests per second of the gateway's SEND_DTMF in sipp's call; 0 when
// the run failed.
double GatewayToSipp() {
    KGatewayRun gateway;
    if (!gateway.started)
        return 0;
    sipkit::KLocalAccess local;
    sipkit::FindLocalAccess(0, 'U', local);
    sipbench::KSippProcess uac({"-sf", Scenario("uac_info_answerer.xml"), "-m", "1",
                                "127.0.0.1:" + std::to_string(local.addr.port)},
                               sipbench::FreePort());
    if (!KGateway::Await([] { return KGateway::connected; }))
        return 0;
    KGwManager& m = *KGwManager::Instance();
    KVoIPSendDtmfMsg digit;
    digit.dtmf_type = 3;
    digit.digit = '5';
    const auto start = Clock::now();
    for (long n = 1; n <= kInfos; ++n) {
        comm::KEnvelope command(1, KGwCmdId::SEND_DTMF, 0, KGateway::channel, digit);
        if (m.SendCommand(command) != 0 || !KGateway::Await([n] { return KGateway::answered >= n; }))
            return 0;
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    KVoIPDisconnectMsg clearing;
    comm::KEnvelope bye(1, KGwCmdId::DISCONNECT, 0, KGateway::channel, clearing);
    m.SendCommand(bye);
    KGateway::Await([] { return KGateway::freed; });
    return uac.Wait() == 0 ? kInfos / took.count() : 0;
}

void BM_InfoDtmfPerSecond(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    double sipp = 0, gateway = 0;
    for (auto _ : state) {
        sipp = SippToSipp();
        gateway = GatewayToSipp();
    }
    if (sipp == 0 || gateway == 0) {
        state.SkipWithError("a run did not complete");
        return;
    }
    state.counters["sipp_to_sipp_info_per_s"] = sipp;
    state.counters["gateway_to_sipp_info_per_s"] = gateway;
    state.counters["gateway_ratio"] = gateway / sipp;
}
BENCHMARK(BM_InfoDtmfPerSecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
