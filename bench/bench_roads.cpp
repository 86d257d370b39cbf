// links: vx9_core GTest::gtest
// The two roads an application lives on, each against its floor, with the
// Trace lines of the API log and of the API's command and event log off and
// on:
// - a command: vx9SendCommand through the export, the device's definition
//   row, the channel's command and the board's message handler to the
//   interface's command queue, against AddCommand of the same bytes;
// - an event: a raw board buffer through the interface's two dispatch
//   passes, the board's decoding, the channel's notification and the
//   device's event queue to the application's callback, against a mutex and
//   condition-variable handoff of the same event record to a thread that
//   calls the same callback.
// Measured on a shared 15-core machine (three repetitions, ratio road/floor,
// min/median/max): the command 2.8/3.6/3.7 (CPU time, about 135-175 ns
// against 48-50 ns) with Trace off, where the channel group's read lock and
// the counted channel reference take about a quarter of the road; 28/39/48
// with Trace on, where the command log's write(2) of its line takes most of
// the 1.8-2.2 us; the event 0.8/1.3/2.0 (about 195-230 ns against 180-410
// ns, and 105-125 ns on a quieter machine) with Trace off, the floor's time
// swinging with whether its consumer sleeps and is woken at every event
// (the slow end) or runs behind the producer on the same processor (the
// fast end, 55-70 ns); there the queuer spends 105-210 ns of CPU per event,
// the same work taking twice as long when the machine is busy: the two
// passes and the row's handler, the channel's counted reference and the
// group's read lock, the event block and the push, the ring's copy in and
// out, and about a tenth the time-stamp counter that tells the buffer's
// stamp whether the clock's last reading still holds (a clock read for
// every buffer took a quarter); 2.0-2.9 us per event with Trace on, most of
// it the event log's write(2).
// consumer_cpu_ns is the CPU time per event of the thread that calls the
// callback (the dispatcher, or the floor's consumer), queuer_cpu_ns that of
// the thread that hands the events over (the board's reading and dispatch,
// or the floor's producer).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VX9/Channels/KChannelEvent.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Mixer/KRowHandlers.h"
#include "bench/KRoadBenchSupport.h"

namespace {

constexpr int kCommandCode = 48;
constexpr uint8_t kBoardCode = 0x42;
constexpr uint8_t kBillingPulse = 0x85;
constexpr int kChannel = 1;

// The channel's command: the board command its row maps the code to.
int MappedChannelCommand(KChannelRef* channel, VX9_COMMAND* command, VX9_CMD_DEF*) {
    auto* board = static_cast<KMixerDevice*>((*channel)->GetDevice());
    board->GetMixerHandler().SendFirmwareMappedCommand(*channel,
                                                       static_cast<uint32_t>(command->Code));
    return ksSuccess;
}

// ---- The event counter behind the application's callback

std::atomic<long> delivered{0};
std::atomic<long> target{0};
std::mutex doneMutex;
std::condition_variable done;
VX9_EVENT lastEvent{};
int32_t lastObject = -1;

// The CPU time the thread that calls the callback spends per event, from the
// first event of a batch to its last: on a loaded machine a steadier figure
// than the wall time, and the one the event log's line adds to.
std::atomic<long long> consumerCpu{0};  // ns, summed over the batches
thread_local long long batchStart = 0;

long long ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int32_t Count(int32_t object, VX9_EVENT* event) {
    lastEvent = *event;
    lastObject = object;
    const long n = delivered.fetch_add(1, std::memory_order_relaxed) + 1;
    if (n == 1)
        batchStart = ThreadCpuNs();
    if (n == target.load()) {
        consumerCpu.fetch_add(ThreadCpuNs() - batchStart, std::memory_order_relaxed);
        std::lock_guard<std::mutex> hold(doneMutex);
        done.notify_one();
    }
    return 0;
}

void WaitDelivered() {
    std::unique_lock<std::mutex> hold(doneMutex);
    done.wait(hold, [] { return delivered.load() >= target.load(); });
}

roadbench::KRoad& Prepared() {
    static roadbench::KRoad& road = [] () -> roadbench::KRoad& {
        roadbench::KRoad& made = roadbench::Road(&Count);
        VX9_CMD_DEF& command = *made.board->GetCmdDef(kCommandCode);
        command.ObjectKind = kokChannel;
        command.Handler = rowhandlers::Row(&MappedChannelCommand);
        command.MappedCode = kBoardCode;
        command.Interface = kcgFirst;
        VX9_CMD_DEF& event = *made.board->GetEvtDef(kBillingPulse);
        event.MessageLength = 3;
        event.ObjectKind = kokChannel;
        event.Handler = rowhandlers::Row(&KMixerMessageHandler::OnCLH_INDIC_TARIFACAO);
        event.MappedCode = 0;
        return made;
    }();
    return road;
}

bool Traced(benchmark::State& state) {
    if (!roadbench::SetTrace(state.range(0) != 0)) {
        state.SkipWithError("the Trace filter is not as asked");
        return false;
    }
    return true;
}

// ---- The command road

// The channel as the board's first command group counts it: from one on a
// board with E1 links.
uint8_t BoardSlot(roadbench::KRoad& road) {
    const uint32_t slot = road.board->Channel(kChannel)->GetTimeSlot();
    return static_cast<uint8_t>(slot + (road.board->HasE1() ? 1 : 0));
}

std::vector<uint8_t> Taken(KInterface& intf) {
    std::vector<uint8_t> bytes;
    if (auto block = intf.TakeCommand())
        bytes.assign(block.get() + 1, block.get() + 1 + block[0]);
    return bytes;
}

void CommandRoad(benchmark::State& state) {
    roadbench::KRoad& road = Prepared();
    if (!Traced(state))
        return;
    VX9_COMMAND command{kChannel, kCommandCode, nullptr};
    const std::vector<uint8_t> expected{kBoardCode, BoardSlot(road)};
    const int sent = vx9SendCommand(0, &command);
    const std::vector<uint8_t> taken = Taken(*road.first);
    if (sent != ksSuccess || taken != expected) {
        std::string text = "the command did not reach the interface's queue: " +
                           std::to_string(sent) + " [";
        for (uint8_t byte : taken)
            text += " " + std::to_string(byte);
        state.SkipWithError((text + " ]").c_str());
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(vx9SendCommand(0, &command));
        benchmark::DoNotOptimize(road.first->TakeCommand());
    }
    roadbench::SetTrace(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommandRoad)->ArgName("trace")->Arg(0)->Arg(1);

void CommandFloor(benchmark::State& state) {
    roadbench::KRoad& road = Prepared();
    if (!Traced(state))
        return;
    const uint8_t slot = BoardSlot(road);
    for (auto _ : state) {
        auto block = std::make_unique<uint8_t[]>(3);
        block[0] = 2;
        block[1] = kBoardCode;
        block[2] = slot;
        road.first->AddCommand(std::move(block));
        benchmark::DoNotOptimize(road.first->TakeCommand());
    }
    roadbench::SetTrace(false);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(CommandFloor)->ArgName("trace")->Arg(0)->Arg(1);

// ---- The event road

constexpr int kBatch = 20000;  // events per iteration

// Each iteration hands over a batch of events and waits for the last to
// reach the callback; Trace back off at the end.
template <typename Feed>
void Batches(benchmark::State& state, Feed feed) {
    consumerCpu = 0;
    long long queuerCpu = 0;
    for (auto _ : state) {
        delivered = 0;
        target = kBatch;
        const long long start = ThreadCpuNs();
        for (int i = 0; i < kBatch; ++i)
            feed();
        queuerCpu += ThreadCpuNs() - start;
        WaitDelivered();
    }
    roadbench::SetTrace(false);
    state.SetItemsProcessed(state.iterations() * kBatch);
    state.counters["time_per_event"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kBatch,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Between the first and the last event of a batch: kBatch - 1 events.
    state.counters["consumer_cpu_ns"] =
        static_cast<double>(consumerCpu.load()) /
        (static_cast<double>(state.iterations()) * (kBatch - 1));
    state.counters["queuer_cpu_ns"] =
        static_cast<double>(queuerCpu) / (static_cast<double>(state.iterations()) * kBatch);
}

void EventArgs(benchmark::internal::Benchmark* bench) {
    bench->ArgName("trace")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

void EventRoad(benchmark::State& state) {
    roadbench::KRoad& road = Prepared();
    if (!Traced(state))
        return;
    std::vector<uint8_t> buffer(static_cast<size_t>(road.first->BufferSize()), 0);
    const uint8_t event[] = {kBillingPulse, kChannel, 0};
    auto feed = [&] {
        std::memset(buffer.data(), 0, buffer.size());
        std::memcpy(buffer.data(), event, sizeof event);
        road.first->AddEventBuffer(buffer.data());
        road.first->DispatchEvents();
    };
    delivered = 0;
    target = 1;
    feed();
    {
        std::unique_lock<std::mutex> hold(doneMutex);
        if (!done.wait_for(hold, std::chrono::seconds(5),
                           [] { return delivered.load() >= target.load(); }) ||
            lastEvent.Code != kceBillingPulse || lastObject != kChannel) {
            state.SkipWithError(("the board event did not reach the callback: code " +
                                 std::to_string(lastEvent.Code) + " object " +
                                 std::to_string(lastObject))
                                    .c_str());
            return;
        }
    }
    Batches(state, feed);
}
BENCHMARK(EventRoad)->Apply(EventArgs);

// The floor: the same record, copied into a list under a mutex, a consumer
// thread woken for it and calling the same callback.
class KHandoff {
public:
    KHandoff() : consumer([this] { Consume(); }) {}
    ~KHandoff() {
        {
            std::lock_guard<std::mutex> hold(mutex);
            ending = true;
        }
        wake.notify_one();
        consumer.join();
    }
    void Put(const VX9_EVENT& event) {
        {
            std::lock_guard<std::mutex> hold(mutex);
            events.push_back(event);
        }
        wake.notify_one();
    }

private:
    void Consume() {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [this] { return ending || !events.empty(); });
            if (events.empty())
                return;
            VX9_EVENT next = events.front();
            events.pop_front();
            hold.unlock();
            Count(kChannel, &next);
            hold.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::deque<VX9_EVENT> events;
    bool ending = false;
    std::thread consumer;
};

void EventFloor(benchmark::State& state) {
    Prepared();
    if (!Traced(state))
        return;
    VX9_EVENT record{};
    record.Code = kceBillingPulse;
    record.ObjectInfo = kChannel;
    record.ObjectType = VX9_OBJ_CHANNEL;
    KHandoff handoff;
    Batches(state, [&] { handoff.Put(record); });
}
BENCHMARK(EventFloor)->Apply(EventArgs);

}  // namespace

BENCHMARK_MAIN();
