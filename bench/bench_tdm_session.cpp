// links: vx9_core rozozi riviz_records
// One board's TDM audio session of 60 channels of 8 ms buffers over UDP (a
// media server on another address of this host): each round the session
// sends a buffer and takes one through its jitter ring while the media
// server's end does the reverse. Beside it a bare loop of two UDP channels
// moving the same buffers. The counters give the ring's fill and the share
// of one CPU that 125 buffers a second (real time) would take.

#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"
#include "ROzozi/KConfig.h"
#include "VX9/Interface/ZAruConnection.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "board/Common/TdmSession/KTdmClientSession.h"
#include "platform/mediaserver/KMediaServerStandIn.h"
#include "tests/support/KTestEnvironment.h"

namespace {

constexpr uint16_t kChannels = 60;
constexpr uint16_t kMs = 8;
constexpr double kBuffersPerSecond = 1000.0 / kMs;
constexpr const char* kServer = "127.0.0.2";

uint16_t FreePort(const char* address) {
    rozozi::KUdpReceiverSocket probe(0, address);
    return probe.GetLocalPort();
}

// Spins on a non-blocking receive until the datagram arrived: both ends run
// in this thread, so what was sent is there after a few system calls.
bool Take(rozozi::KIpcChannel& channel, riviz::KClientTdmBuffer& buffer) {
    for (int round = 0; round < 1000000; ++round)
        if (channel.Receive(buffer))
            return true;
    return false;
}

riviz::KClientTdmBuffer Audio(uint8_t value) {
    riviz::KClientTdmBuffer buffer(kChannels, kMs);
    std::memset(buffer.samples.GetData(), value, buffer.samples.GetSize());
    return buffer;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// cpuStart: the process's CPU time when the loop began.
void Report(benchmark::State& state, double cpuStart) {
    const double perRound = (CpuSeconds() - cpuStart) / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * 2 * int64_t(kChannels) * kMs * 8);
    // The share of one CPU that a real-time stream (125 rounds a second) takes.
    state.counters["cpu_pct_realtime"] = perRound * kBuffersPerSecond * 100.0;
}

void BM_TdmSessionUdp(benchmark::State& state) {
    rozozi::test::KTestEnvironment& environment = rozozi::test::KTestEnvironment::Get();
    mediaserver::KMediaServerStandIn server;
    ZAruConnection connection;
    double cpuStart = 0;
    connection.Connect("127.0.0.1", server.Up());
    // The n-th session of the process takes LocalAudioPort + n: the next
    // one gets a port that was free a moment ago.
    static int sessions = 0;
    rozozi::test::KTestEnvironment::WriteFile(
        environment.WorkDir() + "/config/system.yaml",
        std::string("---\nNetwork:\n  MediaServerAddress: ") + kServer +
            "\n  LocalAudioPort: " + std::to_string(FreePort("127.0.0.1") - sessions++) + "\n");
    config::KConfig<config::NetworkConfig>::instance(true);
    server.ServeTdmSessions(kServer);
    {
        riviz::KTdmClientSession session(false);
        session.CreateSession(connection.Client(), "", 4100, kChannels, kMs, 1, 0);
        rozozi::KIpcChannel* media = server.WaitForTdmSession(0, std::chrono::seconds(10));
        if (!media)
            throw std::runtime_error("the media server opened no session");
        media->SetAsync();
        riviz::KClientTdmBuffer toBoard = Audio(0x11), fromBoard = Audio(0x22), heard, got;
        uint64_t fill = 0;
        cpuStart = CpuSeconds();
        for (auto _ : state) {
            media->Send(toBoard);
            session.SendTdmBuffer(fromBoard);
            if (!Take(*media, got))
                state.SkipWithError("a buffer towards the media server was lost");
            // The datagram may still be crossing: the ring keeps the stream
            // going meanwhile, as it does for the board.
            if (!session.ReceiveTdmBuffer(heard))
                state.SkipWithError("the jitter ring ran dry");
            fill += session.JitterBufferFillPos();
        }
        state.counters["jitter_fill_pct"] = double(fill) / double(state.iterations());
        Report(state, cpuStart);
    }
    connection.Disconnect();
    server.Down();
}
BENCHMARK(BM_TdmSessionUdp)->UseRealTime()->MeasureProcessCPUTime();

void BM_BareUdpLoop(benchmark::State& state) {
    const uint16_t boardPort = FreePort("127.0.0.1");
    const uint16_t mediaPort = FreePort(kServer);
    rozozi::KUdpIpcChannel board(mediaPort, kServer, boardPort, "127.0.0.1");
    rozozi::KUdpIpcChannel media(boardPort, "127.0.0.1", mediaPort, kServer);
    board.SetAsync();
    media.SetAsync();
    riviz::KClientTdmBuffer toBoard = Audio(0x11), fromBoard = Audio(0x22), heard, got;
    const double cpuStart = CpuSeconds();
    for (auto _ : state) {
        media.Send(toBoard);
        board.Send(fromBoard);
        if (!Take(media, got) || !Take(board, heard))
            state.SkipWithError("a datagram was lost");
    }
    Report(state, cpuStart);
}
BENCHMARK(BM_BareUdpLoop)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
