// links: vx9_isup_procedures vx9_ss7
// ISUP calls set up and released per second across a looped pair of
// signalling links: each call is an IAM, the CON built for the answer, the
// REL and the RLC, between one circuit group from A to B and its twin from
// B to A, every usable circuit of the groups calling at once. Run with one
// pair of groups and with sixteen. The application side answers inside
// its event handler, on the ISUP message thread, as the SS7 server does.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "ss7/isup/ISUPMessage.h"
#include "ss7/isup/STD/ISUPContentParameters.h"
#include "ss7/isup/STD/ISUPIndicatorParameters.h"
#include "ss7/isup/STD/ISUPNumberParameters.h"
#include "ss7/isup/procedures/CircuitSupervisionControl.h"
#include "ss7/isup/procedures/ISUPCircuitGroup.h"
#include "ss7/isup/procedures/ISUPManager.h"
#include "ss7/isup/procedures/SignallingProceduresControl.h"
#include "ss7/tests/KSs7Loopback.h"
#include "ss7/tests/KSs7TestSupport.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using namespace ss7test;

constexpr uint32_t kCircuitsPerGroup = 31;

// The ss7 document: links a and b, and n groups each way with CICs
// 1 + 32 i to 31 + 32 i.
std::string Document(int groups) {
    std::string yaml =
        "Mtp2:\n"
        "  - a: {Device: 1, Link: 0, Timers: {ProvingNormal: 100, TransmissionInterval: 1}}\n"
        "  - b: {Device: 1, Link: 1, Timers: {ProvingNormal: 100, TransmissionInterval: 1}}\n"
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

std::unique_ptr<ISUPMessage> Iam(ISUPCircuit& circuit) {
    auto iam = std::make_unique<ISUPMessage>(SS7Message::IAM, circuit);
    iam->AddParameter(std::make_unique<ISUPNatureOfConnectionInd>());
    iam->AddParameter(std::make_unique<ISUPForwardCallInd>());
    auto category = std::make_unique<ISUPCallingPartyCategory>();
    category->category = 10;
    iam->AddParameter(std::move(category));
    iam->AddParameter(std::make_unique<ISUPTransmissionMediumRequirement>());
    auto called = std::make_unique<ISUPCalledPartyNumber>();
    called->natureOfAddress = 3;
    called->digits = "551132221234";
    iam->AddParameter(std::move(called));
    return iam;
}

// The stack, the loopback and the scripted application side.
class KCallBench {
public:
    explicit KCallBench(int groups)
        : groups(groups), section(Section(Document(groups))), loopback(stack) {
        Current() = this;
        previous = SS7::RegisterEventHandler(&Application);
        stack.SetIsupEntry(&manager);
        stack.LoadAndCheckConfigs(*section);
        for (const auto& group : manager.Groups())
            group->ccActivated = group->linkActivated = true;
        loopback.Cable(0, 1);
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
            auto iam = Iam(*manager.GetCircuit(id));
            manager.SendMessage(SS7_MODULE_ISUP, id, iam.get());
        }
        std::unique_lock<std::mutex> hold(mutex);
        return done.wait_for(hold, std::chrono::seconds(30), [&] { return pending == 0; });
    }
    size_t Calls() const { return callers.size(); }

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

void CallsAcrossTheLoopedPair(benchmark::State& state) {
    KCallBench bench(int(state.range(0)));
    if (!bench.Start()) {
        state.SkipWithError("the looped links did not come into service");
        return;
    }
    size_t calls = 0;
    for (auto _ : state) {
        if (!bench.Round()) {
            state.SkipWithError("calls did not end");
            return;
        }
        calls += bench.Calls();
    }
    state.SetItemsProcessed(int64_t(calls));
    state.counters["circuits"] = double(bench.Calls());
    state.counters["calls_per_s"] = benchmark::Counter(double(calls), benchmark::Counter::kIsRate);
}
BENCHMARK(CallsAcrossTheLoopedPair)
    ->ArgName("groups")
    ->Arg(1)
    ->Arg(16)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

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
