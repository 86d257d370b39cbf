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
#include <cstdio>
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

// The gateway keeps one profile per identity and at most 501 of them: the
// next new identity is refused with an overflow result (9) and "REGISTER -
// Impossible to create a new profile". More identities than that measure
// the refusal, not registrations.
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

// The API's rate, or 0 with what went wrong: a command the API refused (its
// result), REGISTER_INFO results other than 200, or answers that never came.
struct KApiRun {
    double rate = 0;
    std::string failure;
};

KApiRun ApiRate() {
    KSippProcess registrar = sipbench::SippRegistrar(kScenarios, kIdentities);
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    manager.SetSipStack(nullptr);
    if (!sipbench::StartKit(&KBench::Entry, KBench::lock, KBench::changed, KBench::configured) ||
        !sipbench::UdpBound(registrar.port)) {
        netbricks_shutdown();
        return {0, "the kit or sipp's registrar did not start"};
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
    long sent = 0;
    int result = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long n = 0; n < kIdentities && result == 0; ++n) {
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
        result = KVoIPHandler::CmdSipRegister(&command);
        if (result == 0)
            ++sent;
    }
    // Only the commands the API took have an answer to wait for.
    std::unique_lock<std::mutex> guard(KBench::lock);
    KBench::changed.wait_for(guard, std::chrono::seconds(30), [&sent] {
        return KBench::registered + KBench::refused >= sent;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    KApiRun run;
    char text[160];
    if (result != 0)
        std::snprintf(text, sizeof text, "CM_SIP_REGISTER of identity %ld refused with result %d", sent,
                      result);
    else if (sent < kIdentities)
        std::snprintf(text, sizeof text, "the API took %ld of %ld identities", sent, kIdentities);
    else if (KBench::registered != kIdentities)
        std::snprintf(text, sizeof text, "%ld registered, %ld REGISTER_INFO other than 200, %ld unanswered",
                      KBench::registered, KBench::refused,
                      kIdentities - KBench::registered - KBench::refused);
    else
        run.rate = kIdentities / seconds;
    if (run.rate == 0)
        run.failure = text;
    guard.unlock();
    GwRegisterEventHandler(nullptr);
    manager.Initialized = manager.Configured = false;
    netbricks_shutdown();
    manager.RemoveUserAgents();
    manager.RemoveChannels();
    if (registrar.Wait() != 0 && run.rate != 0)
        run = {0, "sipp's registrar failed a registration"};
    return run;
}

void BM_ApiRegisterTransactionsPerSecond(benchmark::State& state) {
    // The gateway's logs stay out of the system's folders (and out of
    // /tmp) when no log folder is given: in the run's own folder.
    setenv("PELMO_LOG_DIR", sipbench::TempDir().c_str(), 0);
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    double sipp = 0, api = 0;
    std::string failure;
    for (auto _ : state) {
        sipp = sipbench::SippRegistrationRate(kScenarios, kIdentities, kInFlight);
        const KApiRun run = ApiRate();
        api = run.rate;
        failure = sipp == 0 ? "sipp's own client lost registrations" : run.failure;
    }
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    state.counters["sipp_register_transactions_per_s"] = 2 * sipp;
    state.counters["api_register_transactions_per_s"] = 2 * api;
    state.counters["api_to_sipp_ratio"] = sipp ? api / sipp : 0;
}
BENCHMARK(BM_ApiRegisterTransactionsPerSecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
