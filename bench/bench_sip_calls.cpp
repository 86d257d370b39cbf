// links: vx9_sipkit
// Calls per second, INVITE to BYE, over UDP on loopback, in one run:
//   sipp uac -> sipp uas             (the peer against itself)
//   sipp uac -> the kit, auto-answering
//   the kit, calling -> sipp uas
// For each, the highest rate at which under 0.1 % of the calls failed (a
// ladder of doubling rates, then three halvings of the last gap); sipp's
// own ladder runs again before each leg of the kit, which is set against
// the one just before it. The counters give the rates and the kit's ratios
// to sipp. Each run lasts
// two seconds at its rate; a kit run that is overloaded leaves a backlog, so
// the kit is restarted before each run.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/KSipBenchSupport.h"
#include "sipkit/KSipCodes.h"
#include "sipkit/KSipConfig.h"
#include "sipkit/KSipStack.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/KSscHandle.h"

using namespace sipkit;
using sipbench::FreePort;
using sipbench::HighestRate;
using sipbench::KSippRun;
using sipbench::Passed;
using sipbench::CallsAt;
using sipbench::SippToSipp;
using sipbench::SpawnSipp;

namespace {

// The application entity: answers every INVITE with 180 and 200 and every
// remote close; acknowledges and hangs up its own answered calls.
struct KBenchApp {
    static inline std::mutex lock;
    static inline std::condition_variable changed;
    static inline bool configured = false;
    static inline long ownDone = 0;
    static inline long ownFailed = 0;
    static inline std::map<uint16_t, bool> hungUp;  // own calls whose BYE was answered 200
    // Own calls by connection id (0 to kOwnIds - 1) until their session is
    // closed: an id is taken again only once free, as the kit would take a
    // request on a live session's id for that session.
    static constexpr uint16_t kOwnIds = 4000;
    static inline std::vector<bool> inProgress = std::vector<bool>(kOwnIds);

    static void Send(uint16_t connid, uint8_t id, uint32_t status = 0) {
        ssc_handle* h = ssc_alloc_handle();
        ssc_init_handle(h, id);
        if (status)
            ssc_alloc_header_id(h, SSC_H_STATUS, 1)->number = status;
        ssc_format_and_send_msg(0, connid, 255, h);
        ssc_free_handle(h);
    }

    static int Entry(message* msg) {
        if (sipbench::ConfirmConfigRequest(msg))
            return 2;
        if (msg->from == kEntitySm && msg->code == SM_SET_CONFIG_CO) {
            std::lock_guard<std::mutex> guard(lock);
            configured = true;
            changed.notify_all();
        }
        const uint16_t connid = msg->ces;
        int status = -1;
        if (msg->code == kInvite + kCo || msg->code == kCloseSession + kCo) {
            ssc_handle* h = ssc_alloc_handle();
            if (ssc_unformat_msg(h, msg) == 2)
                if (const ssc_header* st = ssc_parse_header(h, SSC_H_STATUS, 0, 1))
                    status = int(st->number);
            ssc_free_handle(h);
        }
        switch (msg->code) {
        case kInvite + kIn:
            Send(connid, SSC_M_ID_INVITE_CO, 180);
            Send(connid, SSC_M_ID_INVITE_CO, 200);
            break;
        case kCloseSession + kIn:
            Send(connid, SSC_M_ID_CLOSE_SESSION_CO);
            break;
        case kInvite + kCo:
            if (status == 200) {
                Send(connid, SSC_M_ID_ACK);
                Send(connid, SSC_M_ID_CLOSE_SESSION);
            }
            break;
        case kCloseSession + kCo: {
            std::lock_guard<std::mutex> guard(lock);
            hungUp[connid] = status == 200;
            break;
        }
        case SSC_CALL_CLOSED_IN:
            if (connid < kOwnIds) {
                std::lock_guard<std::mutex> guard(lock);
                (hungUp[connid] ? ownDone : ownFailed)++;
                hungUp.erase(connid);
                inProgress[connid] = false;
                changed.notify_all();
            }
            break;
        default:
            break;
        }
        free_msg(msg);
        return 2;
    }
};

bool StartKit() {
    {
        std::lock_guard<std::mutex> guard(KBenchApp::lock);
        KBenchApp::hungUp.clear();
        KBenchApp::inProgress.assign(KBenchApp::kOwnIds, false);
    }
    return sipbench::StartKit(&KBenchApp::Entry, KBenchApp::lock, KBenchApp::changed, KBenchApp::configured);
}

// A kit started for one run and stopped after it.
struct KKitRun {
    KKitRun() : started(StartKit()) {}
    ~KKitRun() { netbricks_shutdown(); }
    const bool started;
};

bool SippToKit(int rate) {
    KKitRun kit;
    const long calls = CallsAt(rate);
    KLocalAccess local;
    FindLocalAccess(0, 'U', local);
    KSippRun uac({"-sn", "uac", "127.0.0.1:" + std::to_string(local.addr.port), "-r", std::to_string(rate),
                  "-m", std::to_string(calls)},
                 FreePort());
    uac.Wait();
    const auto [ok, failed] = uac.Calls();
    return Passed(ok, failed, calls);
}

bool KitToSipp(int rate) {
    KKitRun kit;
    const long calls = CallsAt(rate);
    const uint16_t uasPort = FreePort();
    KSippRun uas({"-sn", "uas", "-m", std::to_string(calls)}, uasPort);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the callee bind
    {
        std::lock_guard<std::mutex> guard(KBenchApp::lock);
        KBenchApp::ownDone = KBenchApp::ownFailed = 0;
    }
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / rate));
        const uint16_t connid = uint16_t(i % KBenchApp::kOwnIds);
        {
            // With every id in progress the kit is too far behind: the call
            // fails rather than join a live session.
            std::lock_guard<std::mutex> guard(KBenchApp::lock);
            if (KBenchApp::inProgress[connid]) {
                ++KBenchApp::ownFailed;
                continue;
            }
            KBenchApp::inProgress[connid] = true;
        }
        ssc_handle* h = ssc_alloc_handle();
        ssc_init_handle(h, SSC_M_ID_INVITE);
        ssc_header* uri = ssc_alloc_header_id(h, SSC_H_REQUEST_URI, 1);
        uri->uri.user = "service";
        uri->uri.host = "127.0.0.1";
        uri->uri.port = uasPort;
        ssc_format_and_send_msg(0, connid, 255, h);
        ssc_free_handle(h);
    }
    std::unique_lock<std::mutex> guard(KBenchApp::lock);
    KBenchApp::changed.wait_for(guard, std::chrono::seconds(40),
                                [&] { return KBenchApp::ownDone + KBenchApp::ownFailed >= calls; });
    const long ok = KBenchApp::ownDone, failed = calls - KBenchApp::ownDone;
    guard.unlock();
    uas.Stop();
    return Passed(ok, failed, calls);
}

void BM_CallsPerSecond(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    if (!KKitRun().started) {
        state.SkipWithError("the kit did not start");
        return;
    }
    // Each leg of ours right after a ladder of sipp against itself: the
    // machine's load moves the floor between legs, so each ratio takes the
    // floor measured beside it.
    int sippBeforeUas = 0, sippBeforeUac = 0, kitUas = 0, kitUac = 0;
    for (auto _ : state) {
        sippBeforeUas = HighestRate(&SippToSipp);
        kitUas = HighestRate(&SippToKit);
        sippBeforeUac = HighestRate(&SippToSipp);
        kitUac = HighestRate(&KitToSipp);
    }
    state.counters["sipp_to_sipp_cps"] = std::max(sippBeforeUas, sippBeforeUac);
    state.counters["sipp_to_sipp_before_kit_uas_cps"] = sippBeforeUas;
    state.counters["sipp_to_sipp_before_kit_uac_cps"] = sippBeforeUac;
    state.counters["sipp_to_kit_cps"] = kitUas;
    state.counters["kit_to_sipp_cps"] = kitUac;
    state.counters["kit_answering_ratio"] = sippBeforeUas ? double(kitUas) / sippBeforeUas : 0;
    state.counters["kit_calling_ratio"] = sippBeforeUac ? double(kitUac) / sippBeforeUac : 0;
}
BENCHMARK(BM_CallsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
