// The older packet offloader served over the simulator's socket: the audio
// daemon's stream configuration and packet pushes reach the driver with as
// many payload bytes as the stream takes, and the sets the pushes complete
// leave as the transmit program's frames.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "kmcasp_core.h"
#include "kpol_core.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxServer.h"
#include "platform/soc/KSoc.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kHeaders = 14 + 20 + 8;

// The board of the older drivers: the serial audio port driver without a
// packet engine and the packet offloader beside it.
class KObxOffloaderTest : public ::testing::Test {
protected:
    KObxOffloaderTest() {
        chip.Reset();
        EXPECT_EQ(kmcasp_init(ports, &engine, &kmcasp_plain), 0);
        EXPECT_EQ(kpol_init(&pol, &kpol_offloader), 0);
        EXPECT_TRUE(server.Start(socketPath)) << strerror(errno);
    }
    ~KObxOffloaderTest() override {
        server.Stop();
        kpol_exit();
        kmcasp_exit();
        chip.Reset();
    }

    // A stream of packets of the size, each starting with the header.
    board::KPolHeaderRecord Stream(uint32_t packetSize, uint32_t packets, const Bytes& header) {
        board::KPolHeaderRecord record{};
        const uint8_t local[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        const uint8_t server[6] = {0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
        memcpy(record.stream.localMac, local, 6);
        memcpy(record.stream.serverMac, server, 6);
        record.stream.localIp = 0x0700080A;   // 10.8.0.7
        record.stream.serverIp = 0x0100080A;  // 10.8.0.1
        record.stream.localPort = 0x7837;
        record.stream.serverPort = 0x1027;
        record.packetSize = packetSize;
        record.packetsPerBuffer = packets;
        record.headerLength = uint32_t(header.size());
        record.headerData = header.data();
        return record;
    }
    // The UDP payloads of the frames sent since the last call.
    std::vector<Bytes> Sent() {
        std::vector<Bytes> payloads;
        const std::vector<Bytes> frames = chip.mcasp.PruFrames();
        for (size_t k = taken; k < frames.size(); ++k)
            payloads.emplace_back(frames[k].begin() + kHeaders, frames[k].end());
        taken = frames.size();
        return payloads;
    }
    static Bytes Packet(const Bytes& header, size_t bytes, uint8_t fill) {
        Bytes packet = header;
        packet.insert(packet.end(), bytes, fill);
        return packet;
    }

    soc::KSoc& chip = soc::KSoc::Get();
    kos_cdev ports[2]{}, engine{}, pol{};
    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    obxsim::KObxDevices devices;
    obxsim::KObxServer server{devices};
    size_t taken = 0;
};

// voxd pushes the packets of a block from one line buffer, one packet's
// samples after the other: each push must take exactly its own part.
TEST_F(KObxOffloaderTest, EachPushCarriesThePayloadOfTheConfiguredStream) {
    board::KRemoteDeviceNode remote(socketPath);
    const int engine = remote.Open("/dev/kpol", O_RDWR);
    ASSERT_GE(engine, 0);
    const Bytes header = {0x3C, 0x00, 0x04, 0x00, 0x0C, 0x00, 0x00, 0x00};
    Bytes line;
    for (uint8_t fill : {0x11, 0x22, 0x33})
        line.insert(line.end(), 12, fill);
    const auto pushBlock = [&](size_t packetBytes) {
        for (size_t k = 0; k < 3; ++k)
            EXPECT_EQ(remote.Ioctl(engine, KPOL_PUSH_PACKET, line.data() + k * packetBytes), 0);
    };
    // Before any configuration the stream takes nothing: the pushes hand
    // over empty sets, and no packet goes out.
    pushBlock(12);
    EXPECT_TRUE(Sent().empty());

    board::KPolHeaderRecord stream = Stream(20, 3, header);
    ASSERT_EQ(remote.Ioctl(engine, KPOL_CONFIGURE, &stream), 0);
    EXPECT_EQ(stream.headerData, header.data()) << "the caller's pointer stays";
    pushBlock(12);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Packet(header, 12, 0x11), Packet(header, 12, 0x22),
                                          Packet(header, 12, 0x33)}));

    // A refused configuration leaves the stream as it was.
    board::KPolHeaderRecord tooLong = Stream(6, 3, header);
    EXPECT_EQ(remote.Ioctl(engine, KPOL_CONFIGURE, &tooLong), -EINVAL);
    pushBlock(12);
    EXPECT_EQ(Sent().size(), 3u);

    // A stream of smaller packets: 4 bytes a push, from wherever the push
    // points.
    board::KPolHeaderRecord small = Stream(12, 3, header);
    ASSERT_EQ(remote.Ioctl(engine, KPOL_CONFIGURE, &small), 0);
    pushBlock(12);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Packet(header, 4, 0x11), Packet(header, 4, 0x22),
                                          Packet(header, 4, 0x33)}));

    EXPECT_EQ(remote.Close(engine), 0);
}

// A push that carries more than any set holds is refused before it reaches
// the driver; a shorter one than the stream takes is read no further than
// its bytes (the rest of the packet is zeros).
TEST_F(KObxOffloaderTest, APushThatDisagreesWithTheStreamNeverReadsPastItsBytes) {
    board::KRemoteDeviceNode remote(socketPath);
    const int engine = remote.Open("/dev/kpol", O_RDWR);
    ASSERT_GE(engine, 0);
    const Bytes header = {0xAB};
    board::KPolHeaderRecord stream = Stream(1001, 1, header);
    ASSERT_EQ(remote.Ioctl(engine, KPOL_CONFIGURE, &stream), 0);
    struct Case {
        const char* name;
        size_t bytes;
        long result;
        size_t sent;
    };
    const Case cases[] = {
        {"the stream's size", 1000, 0, 1},
        {"shorter than the stream", 10, 0, 1},
        {"longer than any set", board::kPacketPushBytes + 1, -EINVAL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board::KDeviceMessage request, reply;
        request.operation = uint32_t(board::KDeviceOperation::Ioctl);
        request.descriptor = engine;
        request.request = uint32_t(KPOL_PUSH_PACKET);
        const Bytes payload(c.bytes, 0x5A);
        board::KDeviceMarshal::PackPush(payload.data(), payload.size(), request);
        board::KDeviceMarshal::Serve(devices, request, reply);
        EXPECT_EQ(reply.result, c.result);
        const std::vector<Bytes> sent = Sent();
        ASSERT_EQ(sent.size(), c.sent);
        if (c.sent) {
            Bytes expected = header;
            expected.insert(expected.end(), std::min<size_t>(c.bytes, 1000), 0x5A);
            expected.resize(1001, 0);
            EXPECT_EQ(sent[0], expected);
        }
    }
    EXPECT_EQ(remote.Close(engine), 0);
}

// A push that hands a set over while the audio port runs its frames (which
// a slow host does back to back) does not wait for them: the transmit
// program runs beside the port, and the set goes out at once. Nor does the
// board application's FPGA burst on another connection, which carries the
// framers' D channels.
TEST_F(KObxOffloaderTest, ASetHandedOverWhileTheAudioPortRunsAFrameGoesOutAtOnce) {
    board::KRemoteDeviceNode audio(socketPath), board(socketPath);
    const int engine = audio.Open("/dev/kpol", O_RDWR);
    ASSERT_GE(engine, 0);
    const int control = board.Open("/dev/kmcasp0", O_RDWR);
    ASSERT_GE(control, 0);
    const Bytes header = {0x01};
    board::KPolHeaderRecord stream = Stream(5, 2, header);
    ASSERT_EQ(audio.Ioctl(engine, KPOL_CONFIGURE, &stream), 0);

    // The audio port in the middle of a frame until released.
    std::mutex lock;
    std::condition_variable changed;
    bool inFrame = false, released = false;
    chip.mcasp.SetRegister(1, soc::KMcasp::Gblctl, 0x1818);
    chip.mcasp.audioFrame = [&](uint64_t, unsigned, const Bytes&, Bytes&) {
        std::unique_lock<std::mutex> hold(lock);
        inFrame = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
    };
    const auto release = [&] {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    };
    Bytes samples(8, 0x66);
    ASSERT_EQ(audio.Ioctl(engine, KPOL_PUSH_PACKET, samples.data()), 0);
    std::thread frames([&] { chip.mcasp.RunFrames(1); });
    bool entered = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        entered = changed.wait_for(hold, std::chrono::seconds(20), [&] { return inFrame; });
    }
    if (!entered) {
        release();
        frames.join();
    }
    ASSERT_TRUE(entered) << "the audio port ran no frame";
    // The second push hands the set over: the driver wakes the transmit
    // program, which sends it while the frame still runs.
    auto push = std::async(std::launch::async, [&] {
        return audio.Ioctl(engine, KPOL_PUSH_PACKET, samples.data() + 4);
    });
    const bool pushed = push.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!pushed) {
        release();
        frames.join();
    }
    ASSERT_TRUE(pushed) << "the push waited for the audio port's frame";
    EXPECT_EQ(push.get(), 0);
    EXPECT_EQ(Sent(), (std::vector<Bytes>{Packet(header, 4, 0x66), Packet(header, 4, 0x66)}));

    auto burst = std::async(std::launch::async, [&] {
        const uint8_t send[2] = {0x0F, 0x55};
        uint8_t reply[2] = {};
        board::KMcaspBurstRecord record{2, send, reply, 0, 0};
        return board.Ioctl(control, KMCASP_BURST_RW, &record);
    });
    const bool served = burst.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    release();
    frames.join();
    ASSERT_TRUE(served) << "the burst waited for the audio port's frame";
    EXPECT_EQ(burst.get(), 0);
    EXPECT_TRUE(Sent().empty()) << "the set went out once";
    chip.mcasp.audioFrame = nullptr;
    EXPECT_EQ(board.Close(control), 0);
    EXPECT_EQ(audio.Close(engine), 0);
}

}  // namespace
