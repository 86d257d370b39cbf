// links: rozozi
// Synchronous request/answer round trips over loopback: the plain socket
// channel against a raw TCP ping-pong of the same bytes, one send per frame
// (the floor of this machine).
#include <benchmark/benchmark.h>
#include <netinet/tcp.h>

#include <thread>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "bench/KRawPingPong.h"

using namespace rozozi;

namespace {

// A request of the shape of an envelope: a few numbers, a name, a block.
struct Request : KSerializable {
    uint32_t packetId = 7, command = 42, device = 1, channel = 3;
    kstring name = "vx9SendCommand";
    KBufferHolder block;
    Request() {
        std::vector<uint8_t> bytes(32, 0xAB);
        block.Assign(bytes.data(), uint32_t(bytes.size()));
    }
    void Serialize(KSerializer& s) override {
        s.Field(packetId).Field(command).Field(device).Field(channel) & name& block;
    }
};

std::vector<uint8_t> FrameOf(Request& request) {
    KBufferHolder body;
    body.Build(request);
    std::vector<uint8_t> frame(KFrame::LengthSize + body.GetSize());
    KFrame::PutLength(frame.data(), body.GetSize());
    std::copy(body.GetData(), body.GetData() + body.GetSize(), frame.begin() + KFrame::LengthSize);
    return frame;
}

void RawPingPong(benchmark::State& state) {
    Request request;
    bench::RawPingPong(state, FrameOf(request));
}
BENCHMARK(RawPingPong)->UseRealTime();

void PlainChannelRoundTrip(benchmark::State& state) {
    test::KLoopback loopback;
    KSocketIpcChannel channel("127.0.0.1", loopback.port);
    const int peerFd = loopback.Accept();
    KClientSocket peerSocket;
    peerSocket.Assign(peerFd, "127.0.0.1");
    bench::SetNoDelay(peerFd);
    std::thread echo([&] {
        KSocketIpcChannel served(&peerSocket);
        Request in;
        try {
            while (served.Receive(in))
                served.Send(in);
        } catch (const std::exception&) {
        }
    });
    Request request, answer;
    for (auto _ : state) {
        channel.Send(request);
        channel.Receive(answer);
    }
    shutdown(channel.GetSocket()->GetHandle(), SHUT_RDWR);
    echo.join();
}
BENCHMARK(PlainChannelRoundTrip)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
