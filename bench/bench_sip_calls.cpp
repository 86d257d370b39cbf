// links: vx9_sipkit
// Calls per second, INVITE to BYE, over UDP on loopback, in one run:
//   sipp uac -> sipp uas             (the peer against itself)
//   sipp uac -> the kit, auto-answering
//   the kit, calling -> sipp uas
// For each, the highest rate at which under 0.1 % of the calls failed (a
// ladder of doubling rates, then three halvings of the last gap); sipp's
// own ladder runs again beside each leg of the kit, step by step in turn,
// and each leg is set against the one beside it. The counters give the
// rates and the kit's ratios to sipp. Each run lasts two seconds at its
// rate; a kit run that is overloaded leaves a backlog, so the kit is
// restarted before each run.
// With calls held: one sipp holds that many answered calls in the kit (0 to
// 2000) while a second sipp calls it closed-loop, fifty calls at a time; the
// rate, the process's CPU time per call and the heap that each held call
// takes; sipp calling sipp the same way just before each, the floor.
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
#include <memory>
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
using sipbench::HighestRates;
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
    // Calls offered, acknowledged and hung up by the far end, and when the
    // first of them was offered and the last hung up.
    static inline long offered = 0, acknowledged = 0, remoteByes = 0;
    static inline std::chrono::steady_clock::time_point firstOffer, lastBye;

    static void Send(uint16_t connid, uint8_t id, uint32_t status = 0) {
        ssc_handle* h = ssc_alloc_handle();
        ssc_init_handle(h, id);
        if (status)
            ssc_alloc_header_id(h, SSC_H_STATUS, 1)->number = status;
        ssc_format_and_send_msg(0, connid, 255, h);
        ssc_free_handle(h);
    }

    // One more of `count`; now is the time of the first one in `firstAt`
    // and of the latest one in `lastAt`, where given.
    static void Count(long& count, std::chrono::steady_clock::time_point* firstAt,
                      std::chrono::steady_clock::time_point* lastAt) {
        std::lock_guard<std::mutex> guard(lock);
        const auto now = std::chrono::steady_clock::now();
        if (firstAt && count == 0)
            *firstAt = now;
        if (lastAt)
            *lastAt = now;
        ++count;
        changed.notify_all();
    }

    static void ResetCounts() {
        std::lock_guard<std::mutex> guard(lock);
        offered = acknowledged = remoteByes = 0;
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
            Count(offered, &firstOffer, nullptr);
            Send(connid, SSC_M_ID_INVITE_CO, 180);
            Send(connid, SSC_M_ID_INVITE_CO, 200);
            break;
        case kAck + kIn:
            Count(acknowledged, nullptr, nullptr);
            break;
        case kCloseSession + kIn:
            Send(connid, SSC_M_ID_CLOSE_SESSION_CO);
            Count(remoteByes, nullptr, &lastBye);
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
    // Each leg of ours step by step in turn with a ladder of sipp against
    // itself: the machine's load moves the floor between moments, so each
    // ratio takes the floor measured beside it, step for step.
    int sippBesideUas = 0, sippBesideUac = 0, kitUas = 0, kitUac = 0;
    for (auto _ : state) {
        std::tie(sippBesideUas, kitUas) = HighestRates(&SippToSipp, &SippToKit);
        std::tie(sippBesideUac, kitUac) = HighestRates(&SippToSipp, &KitToSipp);
    }
    state.counters["sipp_to_sipp_cps"] = std::max(sippBesideUas, sippBesideUac);
    state.counters["sipp_to_sipp_beside_kit_uas_cps"] = sippBesideUas;
    state.counters["sipp_to_sipp_beside_kit_uac_cps"] = sippBesideUac;
    state.counters["sipp_to_kit_cps"] = kitUas;
    state.counters["kit_to_sipp_cps"] = kitUac;
    state.counters["kit_answering_ratio"] = sippBesideUas ? double(kitUas) / sippBesideUas : 0;
    state.counters["kit_calling_ratio"] = sippBesideUac ? double(kitUac) / sippBesideUac : 0;
}
BENCHMARK(BM_CallsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

constexpr long kClosedLoopCalls = 4000;
constexpr int kClosedLoopAtOnce = 50;

// sipp calling sipp closed-loop as the kit is called (no call held): calls/s
// by the calling sipp's own count; 0 when a call failed.
double SippToSippClosedLoop() {
    const uint16_t uasPort = FreePort();
    KSippRun uas({"-sn", "uas", "-m", std::to_string(kClosedLoopCalls)}, uasPort);
    if (!sipbench::UdpBound(uasPort))
        return 0;
    KSippRun caller({"-sn", "uac", "127.0.0.1:" + std::to_string(uasPort), "-l", std::to_string(kClosedLoopAtOnce),
                     "-m", std::to_string(kClosedLoopCalls), "-r", "100000"},
                    FreePort());
    caller.Wait();
    uas.Stop();
    const auto [ok, failed] = caller.Calls();
    return Passed(ok, failed, kClosedLoopCalls) ? caller.CallRate() : 0;
}

void BM_CallsWithCallsHeld(benchmark::State& state) {
    if (access("/usr/bin/sipp", X_OK) != 0) {
        state.SkipWithError("sipp is not installed");
        return;
    }
    const long held = state.range(0);
    double seconds = 0, cpuPerCall = 0, kibPerHeld = 0, sippFloor = 0, kitBySipp = 0;
    for (auto _ : state) {
        // The floor just before the kit's leg: sipp against itself the
        // same way, at a fixed number of calls in flight.
        sippFloor = SippToSippClosedLoop();
        KKitRun kit;
        if (!kit.started) {
            state.SkipWithError("the kit did not start");
            return;
        }
        KLocalAccess local;
        FindLocalAccess(0, 'U', local);
        const std::string target = "127.0.0.1:" + std::to_string(local.addr.port);
        KBenchApp::ResetCounts();
        const double heapBefore = sipbench::HeapInUseKib();
        std::unique_ptr<sipbench::KSippProcess> holder;
        if (held) {
            holder = std::make_unique<sipbench::KSippProcess>(
                std::vector<std::string>{"-sf", std::string(SIPKIT_SCENARIO_DIR) + "/uac_held_call.xml", target,
                                         "-l", std::to_string(held), "-m", std::to_string(held), "-r", "500"},
                FreePort());
            std::unique_lock<std::mutex> guard(KBenchApp::lock);
            if (!KBenchApp::changed.wait_for(guard, std::chrono::seconds(30),
                                             [&] { return KBenchApp::acknowledged >= held; })) {
                guard.unlock();
                state.SkipWithError("the held calls were not all answered and acknowledged");
                return;
            }
        }
        kibPerHeld = held ? (sipbench::HeapInUseKib() - heapBefore) / double(held) : 0;
        KBenchApp::ResetCounts();
        const double cpuBefore = sipbench::ProcessCpuSeconds();
        KSippRun caller({"-sn", "uac", target, "-l", std::to_string(kClosedLoopAtOnce), "-m",
                         std::to_string(kClosedLoopCalls), "-r", "100000"},
                        FreePort());
        {
            std::unique_lock<std::mutex> guard(KBenchApp::lock);
            KBenchApp::changed.wait_for(guard, std::chrono::seconds(40),
                                        [] { return KBenchApp::remoteByes >= kClosedLoopCalls; });
            seconds = std::chrono::duration<double>(KBenchApp::lastBye - KBenchApp::firstOffer).count();
        }
        caller.Wait();
        cpuPerCall = (sipbench::ProcessCpuSeconds() - cpuBefore) * 1e6 / kClosedLoopCalls;
        const auto [ok, failed] = caller.Calls();
        kitBySipp = caller.CallRate();
        if (!Passed(ok, failed, kClosedLoopCalls) || seconds <= 0) {
            state.SkipWithError("the closed-loop calls did not all succeed");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.SetItemsProcessed(kClosedLoopCalls);
    state.counters["held"] = double(held);
    state.counters["calls_per_s"] = kClosedLoopCalls / seconds;
    state.counters["cpu_us_per_call"] = cpuPerCall;
    state.counters["kib_per_held_call"] = kibPerHeld;
    state.counters["sipp_closed_loop_cps"] = sippFloor;
    state.counters["kit_closed_loop_ratio"] = sippFloor > 0 ? kitBySipp / sippFloor : 0;
}
BENCHMARK(BM_CallsWithCallsHeld)->Arg(0)->Arg(10)->Arg(100)->Arg(1000)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
