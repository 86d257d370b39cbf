// links: vx9_ss7
// Level 2 across a looped pair of links: MSUs per second through the
// 64 kbit/s pacer against the line rate of the timeslot, and the cost of
// one received signal unit without pacing, beside libss7's.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

extern "C" {
#include <libss7.h>
}

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <mutex>

#include "bench/KLibss7Ends.h"
#include "ss7/mtp2/LinkStateControl.h"
#include "ss7/tests/KSs7Loopback.h"
#include "ss7/tests/KSs7TestSupport.h"

namespace {

using namespace ss7test;

constexpr unsigned kLineRate = 64000;
constexpr size_t kMsuOctets = 50;

// Counts the MSUs that reach level 3 and wakes a waiter.
class KCountingLevel3 : public KLevel3Link {
public:
    void OutOfService() override {}
    void RemoteProcessorOutage() override {}
    void RemoteProcessorRecovered() override {}
    void InService() override { Add(inService); }
    void ReceivedMessage(const uint8_t*, unsigned) override { Add(received); }
    bool WaitFor(size_t& counter, size_t n, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> hold(mutex);
        return changed.wait_for(hold, limit, [&] { return counter >= n; });
    }
    size_t received = 0;
    size_t inService = 0;

private:
    void Add(size_t& counter) {
        std::lock_guard<std::mutex> hold(mutex);
        ++counter;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
};

// Unpaced, each link sends a FISU every millisecond when idle and a
// queued MSU at once.
void Loopback(benchmark::State& state, bool paced) {
    auto section = Section(paced ? "Mtp2:\n"
                                   "  - a: {Device: 1, Link: 0, Timers: {ProvingNormal: 100}}\n"
                                   "  - b: {Device: 1, Link: 1, Timers: {ProvingNormal: 100}}\n"
                                 : "Mtp2:\n"
                                   "  - a: {Device: 1, Link: 0, Timers: {ProvingNormal: 100, "
                                   "TransmissionInterval: 1}}\n"
                                   "  - b: {Device: 1, Link: 1, Timers: {ProvingNormal: 100, "
                                   "TransmissionInterval: 1}}\n");
    SS7 stack;
    stack.LoadAndCheckConfigs(*section);
    KCountingLevel3 a, b;
    stack.GetMtp2(0u)->SetMtp3(&a);
    stack.GetMtp2(1u)->SetMtp3(&b);
    KSs7Loopback loopback(stack);
    loopback.Cable(0, 1);
    for (unsigned link = 0; link < 2; ++link)
        if (paced)
            loopback.SetLineRate(kLineRate);
        else
            stack.GetMtp2(link)->SetUnpacedLine(true);
    stack.GetMtp2(0u)->Start();
    stack.GetMtp2(1u)->Start();
    if (!a.WaitFor(a.inService, 1, std::chrono::seconds(10)) ||
        !b.WaitFor(b.inService, 1, std::chrono::seconds(10))) {
        state.SkipWithError("the looped links did not align");
        return;
    }
    Bytes payload = Payload(kMsuOctets, 7);
    const size_t batch = static_cast<size_t>(state.range(0));
    size_t total = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i)
            stack.GetMtp2(0u)->MessageForTransmission(payload.data(), unsigned(payload.size()));
        total += batch;
        if (!b.WaitFor(b.received, total, std::chrono::seconds(30))) {
            state.SkipWithError("MSUs were lost");
            return;
        }
    }
    state.SetItemsProcessed(int64_t(total));
    if (paced) {
        const double frameMicros = double(KSs7Loopback::FrameMicros(kMsuOctets + 3, kLineRate));
        state.counters["line_rate_msu_per_s"] = 1e6 / frameMicros;
    }
}
void PacedLoopback(benchmark::State& state) {
    Loopback(state, true);
}
BENCHMARK(PacedLoopback)->Arg(100)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
void UnpacedLoopback(benchmark::State& state) {
    Loopback(state, false);
}
BENCHMARK(UnpacedLoopback)->Arg(10)->Arg(100)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

// One MSU after another into a link in service, each a fresh malloc
// buffer as the physical side hands it over.
// With throughSocket each unit is first written and read across a socket
// pair, as libss7's are below: the same work per unit as its floor.
void ReceiveSignalUnits(benchmark::State& state, bool throughSocket) {
    KMtp2Bench bench;
    bench.BringIntoService();
    class : public KLevel3Link {
        void OutOfService() override {}
        void RemoteProcessorOutage() override {}
        void RemoteProcessorRecovered() override {}
        void InService() override {}
        void ReceivedMessage(const uint8_t* data, unsigned) override {
            benchmark::DoNotOptimize(data);
        }
    } sink;
    bench.link().SetMtp3(&sink);
    int fds[2] = {-1, -1};
    if (throughSocket && socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
        state.SkipWithError("no socket pair");
        return;
    }
    Bytes unit = Msu(127, 1, 0, 1, Payload(kMsuOctets, 3));
    Bytes read(unit.size());
    uint8_t fsn = 0;
    for (auto _ : state) {
        unit[1] = uint8_t(0x80 | fsn);
        fsn = uint8_t((fsn + 1) & 0x7F);
        if (!throughSocket) {
            bench.Receive(unit);
            continue;
        }
        if (write(fds[0], unit.data(), unit.size()) != ssize_t(unit.size()) ||
            ::read(fds[1], read.data(), read.size()) != ssize_t(read.size())) {
            state.SkipWithError("the socket pair lost a unit");
            break;
        }
        bench.Receive(read);
    }
    if (throughSocket) {
        close(fds[0]);
        close(fds[1]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void ReceivedSignalUnit(benchmark::State& state) {
    ReceiveSignalUnits(state, false);
}
BENCHMARK(ReceivedSignalUnit);
void ReceivedSignalUnitThroughASocket(benchmark::State& state) {
    ReceiveSignalUnits(state, true);
}
BENCHMARK(ReceivedSignalUnitThroughASocket);

// libss7's level 2 is reached only through ss7_read on its descriptor:
// libss7 B, in service with libss7 A across a socket pair, reads one MSU
// after another in sequence, written as A would send it (A stopped). Its
// MTP3 then takes the unit (a user part that it does not serve, so no
// ISUP work follows). The cost holds one write(2) and one read(2) of the
// frame, which SocketFrameWriteRead shows alone.
class KLibss7Pair {
public:
    static constexpr unsigned kPointA = KLibss7Ends::kPointA;
    static constexpr unsigned kPointB = KLibss7Ends::kPointB;

    KLibss7Pair() : ends(false) {}
    // Runs both ends until both are up; then A's last frame waiting for B
    // gives the sequence numbers that B expects.
    bool BringUp() {
        if (!ends.Added())
            return false;
        ends.Start();
        int up = 0;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (up < 2 && std::chrono::steady_clock::now() < limit)
            ends.Turn([&up](int, ss7_event* e) { up += e->e == SS7_EVENT_UP; });
        // B reads what A sent, each frame's header seen first; what B sent
        // is dropped, and nothing more is written.
        uint8_t frame[300];
        bool any = false;
        while (recv(fds[1], frame, sizeof frame, MSG_PEEK | MSG_DONTWAIT) >= 3) {
            memcpy(header, frame, 2);
            any = true;
            ss7_read(sides[1], fds[1]);
        }
        while (recv(fds[0], frame, sizeof frame, MSG_DONTWAIT) > 0) {
        }
        return up == 2 && any;
    }
    // True when B acknowledges the last MSU sent: the BSN of its next frame.
    bool Acknowledged() {
        ss7_write(sides[1], fds[1]);
        uint8_t frame[300];
        ssize_t n = 0, last = -1;
        uint8_t bsn = 0xFF;
        while ((n = recv(fds[0], frame, sizeof frame, MSG_DONTWAIT)) > 0) {
            last = n;
            bsn = frame[0] & 0x7F;
        }
        return last >= 3 && bsn == fsn;
    }
    // The next MSU in sequence from A: SIO (national, user part 3), the
    // routing label to B, the payload, two FCS octets.
    void SendNext(const Bytes& payload) {
        fsn = uint8_t((fsn + 1) & 0x7F);
        Bytes unit = {header[0], uint8_t((header[1] & 0x80) | fsn), uint8_t(std::min<size_t>(payload.size() + 5, 63)),
                      0x83, uint8_t(kPointB & 0xFF), uint8_t((kPointB >> 8) | (kPointA & 0x03) << 6),
                      uint8_t(kPointA >> 2), uint8_t(kPointA >> 10)};
        unit.insert(unit.end(), payload.begin(), payload.end());
        unit.insert(unit.end(), {0, 0});
        benchmark::DoNotOptimize(write(fds[0], unit.data(), unit.size()));
    }
    void StartSequence() { fsn = header[1] & 0x7F; }
    int Read() { return ss7_read(sides[1], fds[1]); }
    int Fd(int i) const { return fds[i]; }

private:
    KLibss7Ends ends;
    int* const fds = ends.fds;
    struct ss7** const sides = ends.sides;
    uint8_t header[2] = {0, 0};
    uint8_t fsn = 0;
};

void Libss7ReceivedSignalUnit(benchmark::State& state) {
    KLibss7Pair pair;
    if (!pair.BringUp()) {
        state.SkipWithError("the libss7 pair did not come up");
        return;
    }
    pair.StartSequence();
    const Bytes payload = Payload(kMsuOctets - 5, 3);
    for (auto _ : state) {
        pair.SendNext(payload);
        benchmark::DoNotOptimize(pair.Read());
    }
    if (!pair.Acknowledged())
        state.SkipWithError("libss7 did not take the MSUs in sequence");
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Libss7ReceivedSignalUnit);

// The system calls alone: one frame of the same size written and read
// across a socket pair.
void SocketFrameWriteRead(benchmark::State& state) {
    int fds[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds);
    Bytes frame(kMsuOctets + 5, 0x55), in(300);
    for (auto _ : state) {
        benchmark::DoNotOptimize(write(fds[0], frame.data(), frame.size()));
        benchmark::DoNotOptimize(read(fds[1], in.data(), in.size()));
    }
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(SocketFrameWriteRead);

}  // namespace

int main(int argc, char** argv) {
    // Logs go to a temporary folder; level-2 trace lines are off, as on a
    // production line.
    rozozi::test::KTestEnvironment::Get().WriteKlogCfg(
        "[SS7]\nMTP2States=false\nMTP2Debug=false\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
