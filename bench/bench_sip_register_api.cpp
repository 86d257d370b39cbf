// links: vx9_core
// REGISTER transactions per second from the API's CM_SIP_REGISTER, over UDP
// on loopback, against sipp's registrar tests/sip/registrar_digest.xml (401,
// then 200 once its verifyauth accepts the answer), in one run:
//   sipp as client (tests/sip/register_digest_uac.xml, [authentication])
//   the SIP device's CM_SIP_REGISTER for 500 identities: the command text
//     parsed, the gateway's REGISTER (a profile and a registration call
//     each), the kit answering the 401 with the profile's credentials, the
//     answer back as REGISTER_INFO
// Both keep the same number of registrations in flight; each registration
// is two REGISTER transactions. sipp's client is timed by its own
// statistics (its registrations, without its process's start and exit),
// ours from the first command to the last REGISTER_INFO (without the kit's
// start). The counters give both rates and the ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "ROzozi/KEnvelope.h"
#include "VX9/Devices/ZAruVoIPHandler.h"
#include "bench/KSipBenchSupport.h"
#include "gw/KGwApi.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserApplicationCallback.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSipTransport.h"
#include "voip/Records/KVoIPEventRecords.h"

using sipbench::KSippProcess;

namespace {

constexpr long kIdentities = 500;
// Registrations in flight on either side: a burst of all of them at once
// overflows sipp's socket, and its client then loses registrations.
constexpr long kInFlight = 100;
const std::string kScenarios = SIPKIT_SCENARIO_DIR;

// The kit's stack management is confirmed here; session control goes to
// the gateway. REGISTER_INFO events are counted.
struct KBench {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline long registered = 0, refused = 0;

    static int Entry(message* msg) {
        if (sipbench::ConfirmConfigRequest(msg))
            return 2;
        if (msg->from == sipkit::kEntitySm) {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (msg->code == sipkit::SM_SET_CONFIG_CO)
                    configured = true;
            }
            changed.notify_all();
            if (msg->to_free)
                free_msg(msg);
            return 2;
        }
        return KGwUserApplicationCallback(msg);
    }
    static int Event(comm::KEnvelope& e) {
        if (e.code != voip::KGwEvtId::REGISTER_INFO)
            return 0;
        voip::KVoIPRegisterInfoEventMsg info;
        e.GetPayload(info);
        {
            std::lock_guard<std::mutex> guard(lock);
            (info.status_code == 200 ? registered : refused)++;
        }
        changed.notify_all();
        return 0;
    }
};

double ApiRate() {
    KSippProcess registrar = sipbench::SippRegistrar(kScenarios, kIdentities);
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    manager.SetSipStack(nullptr);
    if (!sipbench::StartKit(&KBench::Entry, KBench::lock, KBench::changed, KBench::configured) ||
        !sipbench::UdpBound(registrar.port)) {
        netbricks_shutdown();
        return 0;
    }
    sipkit::KLocalAccess local;
    sipkit::FindLocalAccess(0, 'U', local);
    voip::KGwInterfaceAddress address;
    address.Address = "127.0.0.1";
    address.UdpPort = local.addr.port;
    manager.AddUserAgent(address);
    manager.SetChannelCount(1, 0);
    manager.Initialized = manager.Configured = true;
    GwRegisterEventHandler(&KBench::Event);
    {
        std::lock_guard<std::mutex> guard(KBench::lock);
        KBench::registered = KBench::refused = 0;
    }
    // One identity per user at the registrar's realm, all authenticating
    // as the registrar's one account.
    const std::string proxy = "127.0.0.1:" + std::to_string(registrar.port);
    bool sent = true;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < kIdentities && sent; ++n) {
        {
            std::unique_lock<std::mutex> guard(KBench::lock);
            if (!KBench::changed.wait_for(guard, std::chrono::seconds(10), [n] {
                    return n - KBench::registered - KBench::refused < kInFlight;
                }))
                break;
        }
        std::string text = "user=user" + std::to_string(n) +
                           " authorization_user=alice password=s3cret-word domain=example proxy=" +
                           proxy;
        VX9_COMMAND command{};
        command.Params = text.data();
        sent = KVoIPHandler::CmdSipRegister(&command) == 0;
    }
    std::unique_lock<std::mutex> guard(KBench::lock);
    KBench::changed.wait_for(guard, std::chrono::seconds(30), [] {
        return KBench::registered + KBench::refused >= kIdentities;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool all = sent && KBench::registered == kIdentities;
    guard.unlock();
    GwRegisterEventHandler(nullptr);
    manager.Initialized = manager.Configured = false;
    netbricks_shutdown();
    manager.RemoveUserAgents();
    manager.RemoveChannels();
    return all && registrar.Wait() == 0 ? kIdentities / seconds : 0;
}

void BM_ApiRegisterTransactionsPerSecond(benchmark::State& state) {
    setenv("PELMO_LOG_DIR", "/tmp", 0);
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    double sipp = 0, api = 0;
    for (auto _ : state) {
        sipp = sipbench::SippRegistrationRate(kScenarios, kIdentities, kInFlight);
        api = ApiRate();
    }
    if (sipp == 0 || api == 0)
        state.SkipWithError("a run lost registrations");
    state.counters["sipp_register_transactions_per_s"] = 2 * sipp;
    state.counters["api_register_transactions_per_s"] = 2 * api;
    state.counters["api_to_sipp_ratio"] = sipp ? api / sipp : 0;
}
BENCHMARK(BM_ApiRegisterTransactionsPerSecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
