// links: vx9_isup_procedures vx9_ss7
// ISUP calls set up and released per second across a looped pair of
// signalling links: each call is an IAM, the CON built for the answer, the
// REL and the RLC, between one circuit group from A to B and its twin from
// B to A, every usable circuit of the groups calling at once. Run with one
// pair of groups and with sixteen. The application side answers inside
// its event handler, on the ISUP message thread, as the SS7 server does.
// Paced, the loop carries each direction at 64 kbit/s (a line-rate check);
// unpaced, a unit is delivered as soon as it is sent, and the floor is
// libss7 calling libss7 the same way across a socket pair.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

extern "C" {
#include <libss7.h>
}

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/KLibss7Ends.h"
#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/tests/KIsupCallIam.h"
#include "ss7/tests/KSs7Loopback.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using namespace ss7test;

constexpr uint32_t kCircuitsPerGroup = 31;
constexpr unsigned kLineRate = 64000;

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The ss7 document: links a and b (sending a FISU every interval when
// they have nothing else to send), and n groups each way with CICs
// 1 + 32 i to 31 + 32 i.
std::string Document(int groups, unsigned intervalMs) {
    const std::string timers =
        "Timers: {ProvingNormal: 100, TransmissionInterval: " + std::to_string(intervalMs) + "}";
    std::string yaml =
        "Mtp2:\n"
        "  - a: {Device: 1, Link: 0, " + timers + "}\n"
        "  - b: {Device: 1, Link: 1, " + timers + "}\n"
        "PointCodes:\n  - A: [1, 2, 3]\n  - B: [2, 100, 5]\n"
        "Mtp3:\n  LinkSets:\n"
        "    - LS1: {Origin: A, Adjacent: B, Links: [{L1: {Mtp2: a, Slc: 0}}]}\n"
        "    - LS2: {Origin: B, Adjacent: A, Links: [{L2: {Mtp2: b, Slc: 0}}]}\n"
        "  Routes:\n"
        "    - toB: {PointCode: B, LinkSets: [LS1]}\n"
        "    - toA: {PointCode: A, LinkSets: [LS2]}\n"
        "Isup:\n  CircuitGroups:\n";
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < groups; ++i)
            yaml += "    - " + std::string(side ? "H" : "G") + std::to_string(i) +
                    ": {Origin: " + (side ? "B" : "A") + ", Destination: " + (side ? "A" : "B") +
                    ", Address: 127.0.0.1, Device: 1, Link: " + std::to_string(side) +
                    ", BaseCIC: " + std::to_string(1 + 32 * i) + ", TimeslotMap: 0xFFFEFFFE}\n";
    return yaml;
}

// The stack, the loopback and the scripted application side.
class KCallBench {
public:
    // Paced, a FISU every 10 ms leaves most of the 64 kbit/s line to the
    // calls; unpaced, every millisecond keeps the acknowledgements prompt.
    KCallBench(int groups, bool paced)
        : groups(groups), section(Section(Document(groups, paced ? 10 : 1))), loopback(stack) {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Application);
        stack.SetIsupEntry(&manager);
        stack.LoadAndCheckConfigs(*section);
        for (const auto& group : manager.Groups())
            group->ccActivated = group->linkActivated = true;
        loopback.Cable(0, 1);
        if (paced)
            loopback.SetLineRate(kLineRate);
        else
            for (unsigned link = 0; link < 2; ++link)
                stack.GetMtp2(link)->SetUnpacedLine(true);
    }
    ~KCallBench() {
        stack.SetIsupEntry(nullptr);
        stack.Finalize();
        SS7::RegisterEventHandler(previous);
        Current() = nullptr;
    }

    bool Start() {
        stack.GetMtp2(0u)->Start();
        stack.GetMtp2(1u)->Start();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            bool resumed = true;
            for (const auto& group : manager.Groups())
                resumed = resumed && group->mtpResumed;
            if (resumed && manager.GetSPRC().WaitIdle(1000)) {
                for (uint32_t id = 0; id < uint32_t(groups) * kCircuitsPerGroup; ++id)
                    if (!manager.GetCircuit(id)->GetCSC()->IsLocallyBlocked())
                        callers.push_back(id);
                loopback.ClearWire();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // One call on every usable circuit of the A side; true when all end.
    bool Round() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            pending = callers.size();
        }
        for (uint32_t id : callers) {
            auto iam = ss7test::CallIam(*manager.GetCircuit(id), "551132221234");
            manager.SendMessage(SS7_MODULE_ISUP, id, iam.get());
        }
        std::unique_lock<std::mutex> hold(mutex);
        return done.wait_for(hold, std::chrono::seconds(30), [&] { return pending == 0; });
    }
    size_t Calls() const { return callers.size(); }
    // The share of the time that the busier direction of the line carried
    // units since the links came into service, 1 where the line is the
    // limit.
    double LineBusy(double seconds) {
        uint64_t micros[2] = {0, 0};
        for (const auto& unit : loopback.Wire())
            micros[unit.from & 1] += KSs7Loopback::FrameMicros(unit.bytes.size(), kLineRate);
        loopback.ClearWire();
        return double(std::max(micros[0], micros[1])) * 1e-6 / seconds;
    }

private:
    static KCallBench*& Current() {
        static KCallBench* bench = nullptr;
        return bench;
    }
    void Hand(SS7Message type, uint32_t id) {
        ISUPMessage message(type, *manager.GetCircuit(id));
        if (type == SS7Message::REL)
            message.AddParameter(std::make_unique<ISUPCauseInd>());
        manager.SendMessage(SS7_MODULE_ISUP, id, &message);
    }
    // The answers of the application side: the called side answers at
    // once and acknowledges the release; the caller clears when answered.
    static int Application(SS7_DATA& data) {
        KCallBench* self = Current();
        if (!self)
            return 1;
        if (data.destination != SS7_MODULE_APPLICATION || data.operation != SS7OP_ISUP_MESSAGE)
            return self->previous ? self->previous(data) : 1;
        const auto* message = static_cast<const ISUPMessage*>(data.data);
        switch (message->GetType()) {
            case SS7Message::IAM:
                self->Hand(SS7Message::ANM, data.object);
                break;
            case SS7Message::CON:
                self->Hand(SS7Message::REL, data.object);
                break;
            case SS7Message::REL:
                self->Hand(SS7Message::RLC, data.object);
                break;
            case SS7Message::RLC: {
                std::lock_guard<std::mutex> hold(self->mutex);
                if (self->pending > 0 && --self->pending == 0)
                    self->done.notify_all();
                break;
            }
            default:
                break;
        }
        return 0;
    }

    int groups;
    std::unique_ptr<config::Kss7> section;
    SS7 stack;
    ISUPManager manager;
    KSs7Loopback loopback;
    SS7::EventHandler previous = nullptr;
    std::vector<uint32_t> callers;
    std::mutex mutex;
    std::condition_variable done;
    size_t pending = 0;
};

// Started calls, one round per iteration: the rate and the process CPU
// time per call (every thread). The seconds the rounds took; 0 on failure.
template <typename Bench>
double MeasureRounds(benchmark::State& state, Bench& bench, const char* notStarted) {
    if (!bench.Start()) {
        state.SkipWithError(notStarted);
        return 0;
    }
    size_t calls = 0;
    const auto begin = std::chrono::steady_clock::now();
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        if (!bench.Round()) {
            state.SkipWithError("calls did not end");
            return 0;
        }
        calls += bench.Calls();
    }
    state.SetItemsProcessed(int64_t(calls));
    state.counters["circuits"] = double(bench.Calls());
    state.counters["calls_per_s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
    state.counters["cpu_us_per_call"] = (ProcessCpuSeconds() - cpuBefore) * 1e6 / double(calls);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void RunCalls(benchmark::State& state, bool paced) {
    KCallBench bench(int(state.range(0)), paced);
    const double seconds =
        MeasureRounds(state, bench, "the looped links did not come into service");
    if (paced && seconds > 0)
        state.counters["line_busy"] = bench.LineBusy(seconds);
}

void CallsAcrossTheLoopedPair(benchmark::State& state) {
    RunCalls(state, true);
}
BENCHMARK(CallsAcrossTheLoopedPair)
    ->ArgName("groups")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void UnpacedCallsAcrossTheLoopedPair(benchmark::State& state) {
    RunCalls(state, false);
}
BENCHMARK(UnpacedCallsAcrossTheLoopedPair)
    ->ArgName("groups")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// libss7 calling libss7: A (1-2-3) and B (2-100-5) across a socket pair,
// both driven by one thread as an application of libss7 drives it. Each
// side writes whenever its socket takes a frame (libss7 always has a FISU
// to send); the send buffers are at their smallest, so only a few frames
// wait on the line. The calls are the ones above: every CIC of one group
// (1 to 31 but 16) calls at once; B answers the IAM with CON, A releases
// when connected, B acknowledges with RLC; each end frees its record once
// the circuit is clear, as an application of libss7 does.
class KLibss7BackToBack {
public:
    static constexpr unsigned kPointB = KLibss7Ends::kPointB;

    KLibss7BackToBack() : ends(true) {
        ss7_set_call_null(&CallNull);
        ss7_set_hangup(&Hangup);
        ss7_set_notinservice(&NotInService);
        for (int cic = 1; cic < 32; ++cic)
            if (cic != 16)
                cics.push_back(cic);
    }
    ~KLibss7BackToBack() { Stop(); }

    // True when both ends are up within the limit.
    bool Start() {
        if (!ends.Added())
            return false;
        thread = std::thread([this] { Run(); });
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return up == 2; });
    }
    // One call on every CIC; true when all end.
    bool Round() {
        std::unique_lock<std::mutex> hold(mutex);
        pending = cics.size();
        startRound = true;
        return changed.wait_for(hold, std::chrono::seconds(30), [&] { return pending == 0; });
    }
    size_t Calls() const { return cics.size(); }

private:
    static void CallNull(struct ss7*, struct isup_call*, int) {}
    static int Hangup(struct ss7*, int, unsigned int, int, int) { return 0; }
    static void NotInService(struct ss7*, int, unsigned int) {}

    void Stop() {
        stopping = true;
        if (thread.joinable())
            thread.join();
    }
    void Run() {
        ends.Start();
        while (!stopping && ends.Turn([this](int i, ss7_event* e) { Handle(ends.sides[i], e); }))
            StartRound();
    }
    void StartRound() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            if (!startRound)
                return;
            startRound = false;
        }
        for (int cic : cics) {
            struct ss7* a = ends.sides[0];
            struct isup_call* c = isup_new_call(a, cic, kPointB, 1);
            isup_set_called(c, "551132221234", SS7_NAI_NATIONAL, a);
            isup_set_calling(c, "5511987654321", SS7_NAI_NATIONAL, 0, 3);
            isup_set_calling_party_category(c, 10);
            isup_iam(a, c);
        }
    }
    void Handle(struct ss7* self, ss7_event* e) {
        switch (e->e) {
            case SS7_EVENT_UP: {
                std::lock_guard<std::mutex> hold(mutex);
                ++up;
                changed.notify_all();
                break;
            }
            case ISUP_EVENT_IAM:
                isup_con(self, e->iam.call);
                break;
            case ISUP_EVENT_CON:
                isup_rel(self, e->con.call, 16);
                break;
            case ISUP_EVENT_REL:
                isup_rlc(self, e->rel.call);
                isup_free_call_if_clear(self, e->rel.call);
                break;
            case ISUP_EVENT_RLC: {
                isup_free_call_if_clear(self, e->rlc.call);
                std::lock_guard<std::mutex> hold(mutex);
                if (pending > 0 && --pending == 0)
                    changed.notify_all();
                break;
            }
            default:
                break;
        }
    }

    KLibss7Ends ends;
    std::vector<int> cics;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    int up = 0;
    bool startRound = false;
    size_t pending = 0;
    std::thread thread;
};

void Libss7BackToBack(benchmark::State& state) {
    KLibss7BackToBack pair;
    MeasureRounds(state, pair, "the libss7 pair did not come up");
}
BENCHMARK(Libss7BackToBack)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Logs go to a temporary folder; trace lines are off, as on a
    // production line.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[SS7]\nMTP2States=false\nMTP2Debug=false\nISUPStates=false\nISUPDebug=false\n"
        "ISUPMessages=false\nCallControl=false\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
