// links: voxd_core riviz_records rozozi
// The module's audio daemon at 128 channels (32-bit slots, four 1 ms
// packets of 1024 samples per 4 ms block, MultiBlockLoop) over a UDP
// session to a media server on another address of this host, which sends
// every packet straight back. Per block the daemon reads the port,
// packetises and sends four datagrams, takes four and writes the block
// back; beside it a bare loop moving the same bytes (copy, sendmmsg of four
// datagrams, recvmmsg of four, copy back). The daemon's CPU leaves out the
// media server's echo thread and the benchmark's own thread. A third run
// paces the port at its real 4 ms for 10 s and gives the read-to-read
// period's p50 and p99.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/KConfig.h"
#include "board/Arch/DaVinci/KDeviceNode.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/voxd/KACtrl.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace {

constexpr int kChannels = 128;
constexpr size_t kBlock = 32 * kChannels;
constexpr int kPackets = 4;
constexpr size_t kPacket = kBlock / kPackets;
constexpr const char* kServer = "127.0.0.2";

double Seconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

uint16_t FreePort(const char* address) {
    rozozi::KUdpReceiverSocket probe(0, address);
    return probe.GetLocalPort();
}

// The serial audio port: a block for every read, at once or on the port's
// 4 ms ticks; the read times are kept.
class KBenchPort : public board::KDeviceNode {
public:
    int Open(const std::string& path, int) override { return path == "/dev/kmcasp1" ? 5 : -ENOENT; }
    int Close(int) override { return 0; }
    long Ioctl(int, unsigned long request, void*) override {
        return request == KMCASP_CONFIG ? 0 : -ENOTTY;
    }
    long Read(int, void* buffer, size_t size) override {
        if (paced) {
            next.tv_nsec += 4000000;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        }
        memset(buffer, 0x5A, size);
        if (times.size() < times.capacity())
            times.push_back(Seconds(CLOCK_MONOTONIC));
        reads.fetch_add(1);
        return long(size);
    }
    long Write(int, const void*, size_t size) override {
        writes.fetch_add(1);
        return long(size);
    }
    void Pace() {
        clock_gettime(CLOCK_MONOTONIC, &next);
        paced = true;
    }

    std::atomic<bool> paced{false};
    timespec next{};
    std::vector<double> times;
    std::atomic<long> reads{0}, writes{0};
};

// The daemon on the port, its session's media-server end echoing every
// packet.
struct KDaemonRun {
    KDaemonRun() {
        rozozi::test::KTestEnvironment& environment = rozozi::test::KTestEnvironment::Get();
        board::KDeviceNode::Install(&port);
        port.times.reserve(3000);
        server.SetAddress(kServer);
        server.ServeTdmSessions(kServer);
        const uint16_t serverPort = server.Up();
        static int sessions = 0;
        rozozi::test::KTestEnvironment::WriteFile(
            environment.WorkDir() + "/config/system.yaml",
            std::string("---\nNetwork:\n  MediaServerAddress: ") + kServer +
                "\n  MediaServerPort: " + std::to_string(serverPort) +
                "\n  LocalAudioPort: " + std::to_string(FreePort("127.0.0.1") - sessions++) + "\n");
        config::KConfig<config::NetworkConfig>::instance(true);
        rozozi::test::KTestEnvironment::WriteFile(environment.ModuleRoot() + "/proc/cmdline",
                                                  "console=ttyS0\n");
        controller = std::make_unique<voxd::KACtrl>(4100, kChannels, false);
        voxd::KACtrl::_Instance = controller.get();
    }
    void Start() {
        controller->Start();
        end = server.WaitForTdmSession(0, std::chrono::seconds(10));
        if (!end)
            throw std::runtime_error("no session");
        end->SetAsync();
        echo = std::thread([this] {
            riviz::KClientTdmBuffer packet;
            while (!stop) {
                if (end->Receive(packet))
                    end->Send(packet);
                else
                    std::this_thread::yield();
            }
        });
        pthread_getcpuclockid(echo.native_handle(), &echoClock);
    }
    ~KDaemonRun() {
        controller->Stop();
        stop = true;
        if (echo.joinable())
            echo.join();
        voxd::KACtrl::_Instance = nullptr;
        controller.reset();
        server.Down();
        board::KDeviceNode::Install(nullptr);
    }
    // CPU of the process but the echo thread and the calling thread.
    double DaemonCpu() {
        return Seconds(CLOCK_PROCESS_CPUTIME_ID) - Seconds(echoClock) -
               Seconds(CLOCK_THREAD_CPUTIME_ID);
    }

    KBenchPort port;
    mediaserver::KMediaServerStandIn server;
    std::unique_ptr<voxd::KACtrl> controller;
    rozozi::KIpcChannel* end = nullptr;
    std::thread echo;
    clockid_t echoClock = CLOCK_PROCESS_CPUTIME_ID;
    std::atomic<bool> stop{false};
};

// Unpaced: one block an iteration; the daemon's thread reads as fast as it
// can, the iteration waits until it has read one more block.
void BM_DaemonBlock(benchmark::State& state) {
    auto run = std::make_unique<KDaemonRun>();
    run->Start();
    const long firstRead = run->port.reads;
    const long firstWrite = run->port.writes;
    const double cpu = run->DaemonCpu();
    long blocks = 0;
    for (auto _ : state) {
        ++blocks;
        while (run->port.reads - firstRead < blocks)
            std::this_thread::yield();
    }
    const double spent = run->DaemonCpu() - cpu;
    const long written = run->port.writes - firstWrite;
    run.reset();
    state.counters["cpu_us_per_block"] = spent * 1e6 / double(blocks);
    state.counters["written_pct"] = 100.0 * double(written) / double(blocks);
}
BENCHMARK(BM_DaemonBlock)->UseRealTime();

// The same bytes without the daemon: four datagrams of 1032 bytes out and
// back per block, copied out of and into a block buffer.
void BM_BareBlock(benchmark::State& state) {
    const int out = socket(AF_INET, SOCK_DGRAM, 0), in = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(0x7F000002);
    if (bind(in, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        state.SkipWithError("bind failed");
    socklen_t size = sizeof to;
    getsockname(in, reinterpret_cast<sockaddr*>(&to), &size);
    std::vector<uint8_t> line(kBlock, 0x5A), network(kBlock);
    std::vector<uint8_t> packets[kPackets], received[kPackets];
    mmsghdr sent[kPackets]{}, got[kPackets]{};
    iovec sentIo[kPackets], gotIo[kPackets];
    for (int k = 0; k < kPackets; ++k) {
        packets[k].assign(kPacket + 8, 0);
        received[k].assign(kPacket + 8, 0);
        sentIo[k] = {packets[k].data(), packets[k].size()};
        gotIo[k] = {received[k].data(), received[k].size()};
        sent[k].msg_hdr.msg_iov = &sentIo[k];
        sent[k].msg_hdr.msg_iovlen = 1;
        sent[k].msg_hdr.msg_name = &to;
        sent[k].msg_hdr.msg_namelen = sizeof to;
        got[k].msg_hdr.msg_iov = &gotIo[k];
        got[k].msg_hdr.msg_iovlen = 1;
    }
    const double cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    for (auto _ : state) {
        for (int k = 0; k < kPackets; ++k)
            memcpy(packets[k].data() + 8, line.data() + k * kPacket, kPacket);
        sendmmsg(out, sent, kPackets, 0);
        int taken = 0;
        while (taken < kPackets) {
            const int n = recvmmsg(in, got + taken, unsigned(kPackets - taken), 0, nullptr);
            if (n > 0)
                taken += n;
        }
        for (int k = 0; k < kPackets; ++k)
            memcpy(network.data() + k * kPacket, received[k].data() + 8, kPacket);
        benchmark::DoNotOptimize(network.data());
    }
    state.counters["cpu_us_per_block"] =
        (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e6 / double(state.iterations());
    close(out);
    close(in);
}
BENCHMARK(BM_BareBlock)->UseRealTime();

// Paced at 4 ms for 10 s: the period between the daemon's reads.
void BM_DaemonPeriod(benchmark::State& state) {
    for (auto _ : state) {
        KDaemonRun run;
        run.port.Pace();
        run.Start();
        while (run.port.reads < 2501)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<double> periods;
        for (size_t i = 1; i < run.port.times.size(); ++i)
            periods.push_back((run.port.times[i] - run.port.times[i - 1]) * 1e3);
        std::sort(periods.begin(), periods.end());
        state.counters["period_p50_ms"] = periods[periods.size() / 2];
        state.counters["period_p99_ms"] = periods[periods.size() * 99 / 100];
        state.counters["period_max_ms"] = periods.back();
    }
}
BENCHMARK(BM_DaemonPeriod)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
