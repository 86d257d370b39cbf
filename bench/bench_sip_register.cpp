// links: vx9_gw
// REGISTER with digest per second, over UDP on loopback, against sipp's
// registrar tests/sip/registrar_digest.xml (401, then 200 once its
// verifyauth accepts the answer), in one run:
//   sipp as client (tests/sip/register_digest_uac.xml, [authentication])
//   the kit, registering gateway sessions (KGwSscStack::SendRegisterRequest
//   with the profile's credentials; the kit answers the 401 itself)
// Both keep the same number of registrations in flight and make the same
// number in all; each registration is two REGISTER transactions. sipp's
// client is timed by its own statistics, without its process's start and
// exit, and the kit from its first registration to its last answer. The
// counters give both rates and the kit's ratio to sipp.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/KSipBenchSupport.h"
#include "gw/KGwCall.h"
#include "gw/KGwManager.h"
#include "gw/KGwUserAgent.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSscHandle.h"

using namespace sipkit;
using sipbench::KSippProcess;

namespace {

constexpr long kRegistrations = 4000;
constexpr int kInFlight = 64;
const std::string kScenarios = SIPKIT_SCENARIO_DIR;

// The application entity: counts the kit's registrations by their final
// answer (the kit answers the 401 itself) and frees their slot then. A
// granted registration stays a session of the kit, refreshed at half its
// expiry; the slot's next registration flushes it first, so that each
// registration is a new one with a Call-ID of its own, as sipp's are.
struct KBenchApp {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline long registered = 0, refused = 0;
    static inline std::deque<uint16_t> freeSlots;
    static inline size_t slots = 0;

    static int Entry(message* msg) {
        if (sipbench::ConfirmConfigRequest(msg))
            return 2;
        std::lock_guard<std::mutex> guard(lock);
        if (msg->from == kEntitySm && msg->code == SM_SET_CONFIG_CO)
            configured = true;
        const uint16_t slot = msg->ces;
        if (msg->code == kRegister + kCo && slot < slots) {
            int status = 0;
            ssc_handle* h = ssc_alloc_handle();
            if (ssc_unformat_msg(h, msg) == 2)
                if (const ssc_header* st = ssc_parse_header(h, SSC_H_STATUS, 0, 1))
                    status = int(st->number);
            ssc_free_handle(h);
            if (status >= 200) {
                (status == 200 ? registered : refused)++;
                freeSlots.push_back(slot);
            }
        }
        changed.notify_all();
        if (msg->to_free)
            free_msg(msg);
        return 2;
    }
};

bool StartKit() {
    return sipbench::StartKit(&KBenchApp::Entry, KBenchApp::lock, KBenchApp::changed,
                              KBenchApp::configured);
}

// Registrations per second of gateway sessions through the kit; 0 when one
// failed.
double KitRate() {
    KSippProcess registrar = sipbench::SippRegistrar(kScenarios, kRegistrations);
    if (!StartKit() || !sipbench::UdpBound(registrar.port)) {
        netbricks_shutdown();
        return 0;
    }
    voip::KGwManager& manager = *voip::KGwManager::Instance();
    voip::KGwInterfaceAddress address;
    address.Address = "127.0.0.1";
    address.UdpPort = 5060;
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(address);
    voip::KGwProfile* profile = userAgent->AddProfile("127.0.0.1");
    profile->User = profile->AuthorizationUser = "alice";
    profile->Domain.Host = profile->Proxy.Host = "127.0.0.1";
    profile->Proxy.Port = registrar.port;
    profile->Credential = "s3cret-word";
    profile->Realm = "example";
    std::vector<voip::KGwCall*> calls;
    {
        std::lock_guard<std::mutex> guard(KBenchApp::lock);
        KBenchApp::registered = KBenchApp::refused = 0;
        KBenchApp::freeSlots.clear();
        KBenchApp::slots = kInFlight;
        for (uint16_t slot = 0; slot < kInFlight; ++slot) {
            voip::KGwCall* call = userAgent->AddCall(profile, slot);
            call->Transport = voip::kTransportUdp;
            call->State = voip::CALL_STATE_REGISTER_FIRST;
            calls.push_back(call);
            KBenchApp::freeSlots.push_back(slot);
        }
    }
    std::vector<bool> used(kInFlight, false);
    const auto start = std::chrono::steady_clock::now();
    for (long sent = 0; sent < kRegistrations; ++sent) {
        uint16_t slot;
        {
            std::unique_lock<std::mutex> guard(KBenchApp::lock);
            if (!KBenchApp::changed.wait_for(guard, std::chrono::seconds(10),
                                             [] { return !KBenchApp::freeSlots.empty(); }))
                break;
            slot = KBenchApp::freeSlots.front();
            KBenchApp::freeSlots.pop_front();
        }
        if (used[slot])
            manager.Stack().SendCallFlushRequest(*calls[slot]);
        used[slot] = true;
        calls[slot]->RegisterExpires = 3600;
        manager.Stack().SendRegisterRequest(*calls[slot]);
    }
    std::unique_lock<std::mutex> guard(KBenchApp::lock);
    KBenchApp::changed.wait_for(guard, std::chrono::seconds(30), [] {
        return KBenchApp::registered + KBenchApp::refused >= kRegistrations;
    });
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const bool all = KBenchApp::registered == kRegistrations;
    guard.unlock();
    netbricks_shutdown();
    manager.RemoveUserAgents();
    return all && registrar.Wait() == 0 ? kRegistrations / seconds : 0;
}

void BM_RegistrationsPerSecond(benchmark::State& state) {
    // The gateway's logs stay out of the system's folders (and out of
    // /tmp) when no log folder is given: in the run's own folder.
    setenv("PELMO_LOG_DIR", sipbench::TempDir().c_str(), 0);
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    double sipp = 0, kit = 0;
    for (auto _ : state) {
        sipp = sipbench::SippRegistrationRate(kScenarios, kRegistrations, kInFlight);
        kit = KitRate();
    }
    if (sipp == 0 || kit == 0)
        state.SkipWithError("a run lost registrations");
    state.counters["sipp_registrations_per_s"] = sipp;
    state.counters["kit_registrations_per_s"] = kit;
    state.counters["sipp_register_transactions_per_s"] = 2 * sipp;
    state.counters["kit_register_transactions_per_s"] = 2 * kit;
    state.counters["kit_to_sipp_ratio"] = sipp ? kit / sipp : 0;
}
BENCHMARK(BM_RegistrationsPerSecond)->Iterations(1)->Repetitions(3)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
