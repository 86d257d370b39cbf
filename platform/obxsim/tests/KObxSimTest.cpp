// The device nodes over the simulator's socket: the marshalling of each
// request's record and buffers against a recording device table in
// process, and the FPGA load of the board application through the obxsim
// program.
#include <gtest/gtest.h>

#include "board/Common/KNvpd/KNvpd.h"
#include "board/Core/PravikEnv.h"
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "ROzozi/tests/KTempDir.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaCommandSet.h"
#include "board/Arch/DaVinci/FpgaCore.h"
#include "board/Arch/DaVinci/FpgaGsmCommandSet.h"
#include "board/Arch/DaVinci/HardwareBaseFxs.h"
#include "board/Arch/DaVinci/KDeviceMarshal.h"
#include "board/Arch/DaVinci/KDeviceRecords.h"
#include "board/Arch/DaVinci/KMcaspBridge.h"
#include "board/Arch/DaVinci/KRemoteDeviceNode.h"
#include "board/Core/tests/KBoardTestSupport.h"
#include "platform/obxsim/KObxCableControl.h"
#include "platform/obxsim/KObxFpga.h"
#include "platform/obxsim/KObxDevices.h"
#include "platform/obxsim/KObxServer.h"
#include "platform/soc/KSoc.h"
#include "kgpio_core.h"
#include "kmcasp_core.h"
#include "tests/integration/KPeerProcess.h"

namespace {

using Lines = std::vector<std::string>;
using namespace board;

// Writes two upper-case digits per byte with nothing between them, so the bytes 10, 20 and FF
// become "1020FF"; a size of 0 gives an empty string.
std::string Hex(const void* data, size_t size) {
    std::string text;
    // Two digits and the terminating zero fit, because the cast to an unsigned byte keeps the
    // number at FF or below.
    char pair[4];
    for (size_t i = 0; i < size; ++i) {
        snprintf(pair, sizeof pair, "%02X", static_cast<const uint8_t*>(data)[i]);
        text += pair;
    }
    return text;
}

// A device table that records what reaches it and answers as told.
class KRecordingNodes : public KDeviceNode {
public:
    // One path gets a descriptor, the fixed number 7, so a test can tell that the table's own
    // answer crossed the socket. A failure is the negative error code itself, as a driver returns
    // it.
    int Open(const std::string& path, int flags) override {
        Record("open " + path + " " + std::to_string(flags));
        return path == "/dev/kpol" ? 7 : -ENOENT;
    }
    int Close(int descriptor) override {
        Record("close " + std::to_string(descriptor));
        return 0;
    }
    // The descriptor is ignored and the request alone decides which record type the pointer is
    // cast to. The burst replies are computed from the bytes sent, so a right reply proves that
    // both directions carried their data.
    long Ioctl(int, unsigned long request, void* record) override {
        if (request == KMCASP_BURST_RW) {
            auto* burst = static_cast<KMcaspBurstRecord*>(record);
            Record("burst " + Hex(burst->sendData, burst->length) +
                            (burst->replyData ? " reply" : " no reply"));
            // The sum is cut to one byte, so 10 20 FF is answered with 11 21 00. Without a reply
            // buffer the loop does not run at all.
            for (uint32_t i = 0; burst->replyData && i < burst->length; ++i)
                burst->replyData[i] = uint8_t(burst->sendData[i] + 1);
            burst->delay = 99;  // what the driver writes into the record comes back
            return 0;
        }
        if (request == KMCASP_CONFIGURE) {
            auto* config = static_cast<KmcaspConfig*>(record);
            Record("configure " + std::to_string(config->slots) + "x" +
                            std::to_string(config->slotBits) + " " +
                            std::to_string(config->blocks));
            // A change the caller can see: the test hands in 0 and finds 1 if the record was
            // copied back.
            config->clockMaster = 1;
            return 0;
        }
        if (request == KMCASP_BURST_VECTOR_RW) {
            auto* burst = static_cast<KMcaspBurstVectorRecord*>(record);
            std::string call = "vectors";
            for (uint32_t v = 0; v < burst->count; ++v) {
                const KMcaspVectorRecord& vector = burst->vectors[v];
                // The sent bytes are noted before the reply loop writes, since a vector may name
                // one buffer for both directions and would then hold the reply.
                call += " " + Hex(vector.sendData, vector.length) +
                        (vector.replyData ? "/reply" : "");
                // Each byte is answered with its complement, DF 10 02 with 20 EF FD. Reading and
                // writing the same index in one step keeps this right when both pointers are
                // equal.
                for (uint32_t i = 0; vector.replyData && i < vector.length; ++i)
                    vector.replyData[i] = uint8_t(vector.sendData[i] ^ 0xFF);
            }
            Record(call);
            return 0;
        }
        if (request == SPI_IOC_MESSAGE(1)) {
            auto* message = static_cast<spi_ioc_transfer*>(record);
            // The SPI record carries its buffers as integers, hence the way back through
            // uintptr_t. The buffer must hold len bytes; it is written without a look at the sent
            // ones.
            auto* rx = reinterpret_cast<uint8_t*>(uintptr_t(message->rx_buf));
            for (uint32_t i = 0; i < message->len; ++i)
                rx[i] = uint8_t(0xA0 + i);
            Record("spi " + std::to_string(message->len));
            return long(message->len);
        }
        Record("ioctl " + std::to_string(request));
        return -61440;  // a raw driver result passes as it is
    }
    // Delivers at most 3 bytes however many are asked for, so callers meet a short read and must
    // go by the result. Reads leave no line in the recorded calls.
    long Read(int, void* buffer, size_t size) override {
        memset(buffer, 0x5A, std::min<size_t>(size, 3));
        return long(std::min<size_t>(size, 3));
    }
    long Write(int, const void* buffer, size_t size) override {
        Record("write " + Hex(buffer, size));
        return long(size);
    }
    // Each connection of the server serves on its own thread: the record is
    // written by several at once.
    void Record(std::string call) {
        std::lock_guard<std::mutex> hold(callsLock);
        calls.push_back(std::move(call));
    }
    std::mutex callsLock;
    // The tests read this without the lock, which works because they look once the answers have
    // arrived or the server has stopped, and each call is noted before its answer leaves.
    Lines calls;
};

// The member order matters: the path is built from the directory, and the server refers to the
// nodes. Being declared last, the server is destroyed first, while the nodes its threads use still
// exist.
class KObxSocketTest : public ::testing::Test {
protected:
    KObxSocketTest() { EXPECT_TRUE(server.Start(socketPath)) << strerror(errno); }

    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    KRecordingNodes nodes;
    obxsim::KObxServer server{nodes};
};

// Sends one request of each kind and checks the caller's side after each, then compares the
// table's whole list at the end, so a request that arrived twice or in another order would show
// too.
TEST_F(KObxSocketTest, RecordsAndTheirBuffersCrossTheSocketAndComeBack) {
    KRemoteDeviceNode remote(socketPath);
    const int fd = remote.Open("/dev/kpol", O_RDWR);
    EXPECT_EQ(fd, 7);
    EXPECT_EQ(remote.Open("/dev/none", 0), -ENOENT);

    const uint8_t send[3] = {0x10, 0x20, 0xFF};
    uint8_t reply[3] = {};
    KMcaspBurstRecord burst{3, send, reply, 5, 1};
    EXPECT_EQ(remote.Ioctl(fd, KMCASP_BURST_RW, &burst), 0);
    EXPECT_EQ(Hex(reply, 3), "112100");
    EXPECT_EQ(burst.sendData, send) << "the caller's pointers stay";
    EXPECT_EQ(burst.replyData, reply);
    // The 99 was written by the table. The record's plain fields are therefore copied back, while
    // its two pointers keep the caller's values.
    EXPECT_EQ(burst.delay, 99u);
    // A null reply pointer has to arrive as null, not as an empty buffer: the table notes "no
    // reply" for it.
    KMcaspBurstRecord noReply{2, send, nullptr, 0, 0};
    EXPECT_EQ(remote.Ioctl(fd, KMCASP_BURST_RW, &noReply), 0);

    const uint8_t tx[4] = {1, 2, 3, 4};
    uint8_t rx[4] = {};
    spi_ioc_transfer message{};
    message.tx_buf = uintptr_t(tx);
    message.rx_buf = uintptr_t(rx);
    message.len = 4;
    EXPECT_EQ(remote.Ioctl(fd, SPI_IOC_MESSAGE(1), &message), 4);
    EXPECT_EQ(Hex(rx, 4), "A0A1A2A3");
    EXPECT_EQ(message.rx_buf, uintptr_t(rx));

    // The table has no branch for this request, so it reaches the fallback at the end, whose
    // result lies far outside the usual error codes and must come back unchanged.
    KgpioDescriptor pin{};
    EXPECT_EQ(remote.Ioctl(fd, KGPIO_IOC_GET, &pin), -61440);
    // Eight bytes are asked for and three come, so the fourth digit pair below is still the zero
    // of the initialiser.
    uint8_t got[8] = {};
    EXPECT_EQ(remote.Read(fd, got, sizeof got), 3);
    EXPECT_EQ(Hex(got, 4), "5A5A5A00");
    EXPECT_EQ(remote.Write(fd, "\x01\x02", 2), 2);
    // The port's geometry crosses as a plain record.
    KmcaspConfig config{64, 8, 160, 0};
    EXPECT_EQ(remote.Ioctl(fd, KMCASP_CONFIGURE, &config), 0);
    EXPECT_EQ(config.clockMaster, 1u);
    // A request without a row never leaves the module.
    EXPECT_EQ(remote.Ioctl(fd, _IOC(_IOC_READ | _IOC_WRITE, 'P', 250, sizeof pin), &pin), -ENOTTY);
    EXPECT_EQ(remote.Close(fd), 0);

    // The list has no line for the read, which the table does not note, and none for the request
    // numbered 250, which shows that the refusal came before the table. The 2 after the first path
    // is O_RDWR.
    EXPECT_EQ(nodes.calls,
              (Lines{"open /dev/kpol 2", "open /dev/none 0", "burst 1020FF reply",
                     "burst 1020 no reply", "spi 4", "ioctl " + std::to_string(KGPIO_IOC_GET),
                     "write 0102", "configure 64x8 160", "close 7"}));
}

TEST_F(KObxSocketTest, AVectorBurstCrossesWithEachVectorsBuffers) {
    KRemoteDeviceNode remote(socketPath);
    const int fd = remote.Open("/dev/kpol", O_RDWR);
    uint8_t header[3] = {0xDF, 0x10, 0x02};
    uint8_t data[2] = {0x0F, 0xF0};
    const uint8_t tail[1] = {0x55};
    // The first two vectors take their reply into the buffer they send from; the third wants none.
    // Each of the three must keep its own length and its own choice.
    KMcaspVectorRecord vectors[3] = {{header, header, 3}, {data, data, 2}, {tail, nullptr, 1}};
    KMcaspBurstVectorRecord burst{vectors, 3, 2, 0};
    EXPECT_EQ(remote.Ioctl(fd, KMCASP_BURST_VECTOR_RW, &burst), 0);
    EXPECT_EQ(Hex(header, 3), "20EFFD") << "replied in place";
    EXPECT_EQ(Hex(data, 2), "F00F");
    EXPECT_EQ(burst.vectors, vectors) << "the caller's pointers stay";
    EXPECT_EQ(vectors[1].sendData, data);
    // No vectors at a null array is a valid burst: it succeeds, and the table notes the bare word
    // "vectors".
    KMcaspBurstVectorRecord none{nullptr, 0, 2, 0};
    EXPECT_EQ(remote.Ioctl(fd, KMCASP_BURST_VECTOR_RW, &none), 0);
    EXPECT_EQ(nodes.calls.back(), "vectors");
    // Entry 0 is the open, so entry 1 is the first burst.
    EXPECT_EQ(nodes.calls[1], "vectors DF1002/reply 0FF0/reply 55");
    // A vector array that disagrees with the record's count is refused.
    KDeviceMessage bad;
    ASSERT_TRUE(KDeviceMarshal::Pack(KMCASP_BURST_VECTOR_RW, &burst, bad));
    // One byte less and the array no longer holds the three vectors that the record counts.
    bad.blobs[1]->pop_back();
    bad.operation = uint32_t(KDeviceOperation::Ioctl);
    bad.request = uint32_t(KMCASP_BURST_VECTOR_RW);
    KDeviceMessage reply;
    // Served directly, without the socket: the remote node packs its messages itself and would not
    // produce such a disagreement.
    KDeviceMarshal::Serve(nodes, bad, reply);
    EXPECT_EQ(reply.result, -EINVAL);
    EXPECT_EQ(remote.Close(fd), 0);
}

// Talks to the server over a bare socket, because the messages here are ones the remote node would
// not build. Each must be answered with an error and leave the table untouched.
TEST_F(KObxSocketTest, BuffersThatDisagreeWithTheirRecordAreRefused) {
    // This socket type keeps message boundaries, so one send is one request and one recv is one
    // whole reply.
    const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const auto exchange = [&](const KDeviceMessage& request) {
        const std::string datagram = request.EncodeRequest();
        EXPECT_EQ(send(socket, datagram.data(), datagram.size(), 0), ssize_t(datagram.size()));
        std::string answer(4096, '\0');
        // A failed recv returns -1; raised to 0 it leaves an empty answer instead of a resize to
        // an enormous length.
        answer.resize(size_t(std::max<ssize_t>(0, recv(socket, answer.data(), answer.size(), 0))));
        KDeviceMessage reply;
        EXPECT_TRUE(reply.DecodeReply(answer));
        return reply.result;
    };
    const uint8_t send3[3] = {1, 2, 3};
    KMcaspBurstRecord burst{3, send3, nullptr, 0, 0};
    KDeviceMessage request;
    request.operation = uint32_t(KDeviceOperation::Ioctl);
    request.descriptor = 7;
    request.request = KMCASP_BURST_RW;
    ASSERT_TRUE(KDeviceMarshal::Pack(KMCASP_BURST_RW, &burst, request));
    // The record claims 300 bytes; only 3 came: the driver would read past them.
    KMcaspBurstRecord claimed = burst;
    claimed.length = 300;
    claimed.sendData = nullptr;
    // Replaces just the record. The payload packed before it still has its 3 bytes, so the two now
    // disagree.
    request.blobs[0] = std::string(reinterpret_cast<const char*>(&claimed), sizeof claimed);
    EXPECT_EQ(exchange(request), -EINVAL);
    // Drops the payload altogether while the record goes on claiming 300 bytes.
    request.blobs.pop_back();
    EXPECT_EQ(exchange(request), -EINVAL) << "a missing buffer";
    // An unknown request number is told apart from bad buffers by its error: ENOTTY here, EINVAL
    // above.
    request.request = 0x1234;
    EXPECT_EQ(exchange(request), -ENOTTY);
    // A datagram that does not parse.
    EXPECT_EQ(send(socket, "\x03", 1, 0), 1);
    // Even a message that cannot be decoded gets a reply, so a client waiting in recv is not left
    // hanging.
    std::string answer(64, '\0');
    answer.resize(size_t(std::max<ssize_t>(0, recv(socket, answer.data(), answer.size(), 0))));
    KDeviceMessage reply;
    ASSERT_TRUE(reply.DecodeReply(answer));
    EXPECT_EQ(reply.result, -EINVAL);
    // Four requests went out, three through the helper and the lone byte, and not one reached the
    // table.
    EXPECT_TRUE(nodes.calls.empty());
    close(socket);
}

TEST_F(KObxSocketTest, AProgramThatEndsHasItsNodesClosedAndALostSimulatorIsAnError) {
    {
        // The scope ends without a Close, so the close in the list below must come from the server
        // when it sees the connection end.
        KRemoteDeviceNode remote(socketPath);
        ASSERT_EQ(remote.Open("/dev/kpol", 0), 7);
    }
    // Stopping comes before the list is read: the close is made on the connection's own thread,
    // and it must be done by the time Stop returns.
    server.Stop();
    EXPECT_EQ(nodes.calls, (Lines{"open /dev/kpol 0", "close 7"}));
    // Building the node with no server there does not fail; the error appears with the first
    // request.
    KRemoteDeviceNode remote(socketPath);
    EXPECT_EQ(remote.Open("/dev/kpol", 0), -EPIPE);
}

TEST_F(KObxSocketTest, AModuleOnTheHostReachesTheSimulatorThroughItsSetting) {
    // The variable has to be set before Current is called and is removed straight after, so that
    // later tests in this process do not pick up a socket that is gone.
    setenv("PELMO_OBXSIM_SOCKET", socketPath.c_str(), 1);
    const int fd = KDeviceNode::Current().Open("/dev/kpol", 0);
    unsetenv("PELMO_OBXSIM_SOCKET");
    EXPECT_EQ(fd, 7);
    EXPECT_EQ(nodes.calls, (Lines{"open /dev/kpol 0"}));
}

// A device table whose reads wait, as an audio read waits for the port's
// next block, until the test lets them go.
class KWaitingReadNodes : public KRecordingNodes {
public:
    // Reports that a read has begun, then waits; waiting gives the lock up, so AwaitReading and
    // Release can take it meanwhile. Once released, later reads pass without a stop.
    long Read(int descriptor, void* buffer, size_t size) override {
        std::unique_lock<std::mutex> hold(lock);
        reading = true;
        changed.notify_all();
        changed.wait(hold, [this] { return released; });
        return KRecordingNodes::Read(descriptor, buffer, size);
    }
    // Also true when the read began before this call, since the flag is kept and checked under the
    // lock. After 20 seconds it gives up with false rather than hanging the test.
    bool AwaitReading() {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(20), [this] { return reading; });
    }
    void Release() {
        std::lock_guard<std::mutex> hold(lock);
        released = true;
        changed.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    // Both flags go from false to true and are not set back, so one object can hold up reads for
    // one test.
    bool reading = false, released = false;
};

// The audio daemon's read waits on its connection; the board application's
// requests on another connection are served meanwhile.
TEST(KObxServerTest, AReadThatWaitsHoldsUpNoRequestOfAnotherConnection) {
    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    KWaitingReadNodes nodes;
    obxsim::KObxServer server{nodes};
    ASSERT_TRUE(server.Start(socketPath)) << strerror(errno);
    KRemoteDeviceNode audio(socketPath), board(socketPath);
    const int port = audio.Open("/dev/kpol", O_RDWR);
    ASSERT_EQ(port, 7);
    long read = 0;
    std::thread reader([&] {
        uint8_t block[8];
        read = audio.Read(port, block, sizeof block);
    });
    ASSERT_TRUE(nodes.AwaitReading());
    auto other = std::async(std::launch::async, [&] {
        KgpioDescriptor pin{};
        // The table answers these three the same in whatever order they run, so the text is always
        // "7 -61440 0" once they are served.
        return std::to_string(board.Open("/dev/kpol", O_RDWR)) + " " +
               std::to_string(board.Ioctl(7, KGPIO_IOC_GET, &pin)) + " " +
               std::to_string(board.Close(7));
    });
    // The outcome is kept and checked after the join: returning from the test here would destroy a
    // thread that is still running, which ends the whole program.
    const bool served = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    nodes.Release();
    reader.join();
    ASSERT_TRUE(served) << "the other connection waited for the read";
    EXPECT_EQ(other.get(), "7 -61440 0");
    // Set by the reader thread and read after its join, so no lock is needed. The table gives 3 of
    // the 8 bytes.
    EXPECT_EQ(read, 3);
}

// The same over the simulator's own device table: an audio port read that
// waits for the port's next block, which no frame clock brings here, holds
// up no GPIO request of another connection.
TEST(KObxServerTest, OverTheDeviceTableAnAudioReadThatWaitsHoldsUpNoGpioRequest) {
    // The chip is one object for the whole process, so it is reset here and again at the end to
    // keep state from crossing between tests.
    soc::KSoc& chip = soc::KSoc::Get();
    chip.Reset();
    kos_cdev ports[2]{}, engine{}, gpio{};
    ASSERT_EQ(kmcasp_init(ports, &engine, &kmcasp_plain), 0);
    ASSERT_EQ(kgpio_init(&gpio), 0);
    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    obxsim::KObxDevices devices;
    obxsim::KObxServer server{devices};
    ASSERT_TRUE(server.Start(socketPath)) << strerror(errno);
    KRemoteDeviceNode audio(socketPath), board(socketPath);
    const int port = audio.Open("/dev/kmcasp1", O_RDWR);
    ASSERT_GE(port, 0);
    // 30 slots of 16 bits (two channels each), 32 frames a block.
    KmcaspConfig config{30, 16, 32, 0};
    ASSERT_EQ(audio.Ioctl(port, KMCASP_CONFIG, &config), 0);
    // One block is 30 slots of 2 bytes, 60 bytes a frame, times 32 frames: 1920 bytes.
    std::vector<uint8_t> block(60 * 32);
    // Both are read here while the reader still runs, hence atomic. The result is stored before
    // the flag, so whoever sees the flag set also sees the result.
    std::atomic<long> read{0};
    std::atomic<bool> readDone{false};
    std::thread reader([&] {
        read = audio.Read(port, block.data(), block.size());
        readDone = true;
    });
    // The read started the port: it waits in the driver now.
    const auto started = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends when the port runs, when the read came back too early, or after 20 seconds; the line
    // after it tells these apart.
    while (!chip.mcasp.Running(1) && !readDone && std::chrono::steady_clock::now() < started)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool waiting = chip.mcasp.Running(1) && !readDone;
    auto other = std::async(std::launch::async, [&] {
        const int pins = board.Open("/dev/kgpio", O_RDWR);
        KgpioDescriptor pin{};
        board.Ioctl(pins, KGPIO_IOC_GET, &pin);
        // The answer to the pin request does not matter here, just that it arrives; the open and
        // the close must succeed.
        return pins >= 0 && board.Close(pins) == 0;
    });
    const bool served = other.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Must be taken before any frame runs, since the frames below are what ends the read.
    const bool stillWaiting = !readDone;
    // The port's blocks come: the read returns one.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // 32 frames make one block. The loop goes on until the read has returned, so it does not
    // depend on the first block being the one delivered.
    while (!readDone && std::chrono::steady_clock::now() < end)
        chip.mcasp.RunFrames(32);
    ASSERT_TRUE(readDone) << "no block ended the read";
    reader.join();
    EXPECT_TRUE(waiting) << "the read returned " << read << " at once";
    ASSERT_TRUE(served) << "the GPIO request waited for the audio read";
    EXPECT_TRUE(other.get());
    EXPECT_TRUE(stillWaiting);
    EXPECT_EQ(read, long(block.size()));
    audio.Close(port);
    // The server stops before the drivers are taken down, so no connection thread is left inside
    // them.
    server.Stop();
    kgpio_exit();
    kmcasp_exit();
    chip.Reset();
}

// The number in the tag includes the tag itself, so its digits affect its own value. For "modular"
// the text without digits is 16 characters: a body of 90 would give 108 with two digits, but that
// needs a third, so the right number is 109.
TEST(KObxFpgaTest, ThePlaceholderTagCountsTheWholeFile) {
    for (size_t bytes : {0u, 90u, 91u, 2500u, 99999u}) {
        const std::string tag = obxsim::KObxFpga::Tag("modular", bytes);
        EXPECT_EQ(tag, "obxsim modular " + std::to_string(tag.size() + bytes) + "\n");
    }
}

// The board application's FPGA load, its device nodes on the obxsim
// program's socket.
class KObxSimProgramTest : public board::test::KBoardTest {
protected:
    // These are static and keep what an earlier test in the process left, so they are put back
    // before the test body first touches the hardware.
    KObxSimProgramTest() {
        KGpioBridge::_Instances = 0;
        KGpioBridge::_Constructed = false;
        KGpioBridge::node = -1;
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        HardwareInit::NeverReboot = true;
    }
    ~KObxSimProgramTest() override { Release(); }
    // Gives the board's hardware back while the simulator still serves it.
    void Release() {
        // The tests call this before they stop the program and the destructor calls it again; the
        // second call finds no node and does nothing. A test that ends early is cleaned up by the
        // destructor alone.
        if (!remote)
            return;
        ReleaseMcaspHardware(core);
        KGpioBridge::ReleaseResource();
        KMcaspBridge::bridge = KMcaspBridge::NotOpened;
        // The installed pointer is taken out before its object is destroyed, so that nothing
        // reaches a node that is gone.
        KDeviceNode::Install(nullptr);
        remote.reset();
    }
    // Writes the file beneath the test's system root but returns the path as the board names it,
    // without that root. The tag comes first and counts itself and the body.
    std::string Bitstream(const std::string& personality, size_t body) {
        const std::string path = "/fpga/obx_" + personality + ".bin";
        std::filesystem::create_directories(system.Root() + "/fpga");
        std::ofstream out(system.Root() + path, std::ios::binary);
        out << obxsim::KObxFpga::Tag(personality, body) << std::string(body, '\x5C');
        return path;
    }

    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    // The program starts with the fixture. Each test reads its "ready" line before connecting,
    // because the socket need not exist earlier.
    rozozi::test::KPeerProcess obxsim{{PELMO_OBXSIM, "--serial", "1234", socketPath}};
    std::unique_ptr<KRemoteDeviceNode> remote;
    FpgaCore core;
};

TEST_F(KObxSimProgramTest, TheBitstreamReachesTheSimulatedFpgaWhichThenReportsDone) {
    ASSERT_EQ(obxsim.ReadLine(), "obxsim: ready");
    remote = std::make_unique<KRemoteDeviceNode>(socketPath);
    KDeviceNode::Install(remote.get());
    core.LoadFpga(Bitstream("modular", 2500));
    core.LoadFpga(Bitstream("gsm16", 100));
    // A bitstream without a tag: DONE never rises.
    {
        const std::string path = "/fpga/foreign.bin";
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before the load opens it.
        std::ofstream(system.Root() + path, std::ios::binary) << std::string(2000, '\x33');
        try {
            core.LoadFpga(path);
            ADD_FAILURE() << "a foreign bitstream was taken";
        } catch (const KTemplateException<KRivizEmbeddedError>& e) {
            EXPECT_STREQ(e.what(), "Unable to load fpga, reason: LoadFirmwareError");
        }
    }
    // Loading works again after the failed attempt, and this last load is the personality the
    // program names when it stops.
    core.LoadFpga(Bitstream("gsm16", 100));
    Release();
    obxsim.Signal(SIGTERM);
    EXPECT_EQ(obxsim.ReadLine(), "obxsim: stopped, FPGA personality 'gsm16'");
    EXPECT_EQ(obxsim.Wait(), 0);
}

TEST_F(KObxSimProgramTest, TheSimulatedFpgaReadsTheCommandStreamAndReportsItsProtocolErrors) {
    ASSERT_EQ(obxsim.ReadLine(), "obxsim: ready");
    remote = std::make_unique<KRemoteDeviceNode>(socketPath);
    KDeviceNode::Install(remote.get());
    core.LoadFpga(Bitstream("fxs24_lx4", 100));
    SystemInfo::Ref().FxsCount = 24;
    HardwareBaseFxsLx4 board;
    FpgaCommandSet commands(&board);
    commands.SwitchAllAudio();
    commands.SetTdmLimits(240);
    EXPECT_EQ(commands.Read(0x010), 0) << "the register space starts cleared";
    // The value comes first and the register second, the other way round from what the read beside
    // it might suggest.
    EXPECT_EQ(commands.Write(0xBEEF, 0x010), FpgaSuccess);
    EXPECT_EQ(commands.Read(0x010), 0xBEEF);
    // The devices behind the FPGA answer through the program too.
    EXPECT_EQ(ReadSlotId(2), 0x4800u) << "the module's FXS module";
    // The module's flash: the identification image in the "pelmo" partition
    // found through /proc/mtd, as the board reads it.
    const int partition = PravikEnv::ReadMtdPartition();
    ASSERT_GE(partition, 0);
    // The identification block starts at 8192 and is 4096 bytes long, so reading from the start of
    // the partition to its end takes both parts.
    std::vector<uint8_t> flash(8192 + 4096);
    size_t got = 0;
    // A read may bring less than asked, so the pieces are gathered. An end or an error stops the
    // loop early and shows as a wrong total below.
    for (long n; got < flash.size() &&
                 (n = remote->Read(partition, flash.data() + got, flash.size() - got)) > 0;)
        got += size_t(n);
    remote->Close(partition);
    ASSERT_EQ(got, flash.size());
    KNvpd vpd;
    EXPECT_TRUE(vpd.Parse(flash.data() + 8192, 4096));
    EXPECT_EQ(vpd.GetSerialNumber(), 1234u) << "the serial it was started with";
    EXPECT_EQ(vpd.GetBaseBoardType(), 1u);
    // The modem has sent nothing, yet the call succeeds: the fault is kept by the program and
    // printed when it stops, with this CC as its last byte.
    uint8_t nothing[1] = {0xCC};
    EXPECT_EQ(GsmReadData(0, 1, nothing), FpgaSuccess);
    // Two errors in three bytes: 33 starts no known command, and 7D 80 is cut off by the end of
    // the stream. Sending them still succeeds.
    const uint8_t unknown[] = {0x33, 0x7D, 0x80};
    EXPECT_EQ(FpgaSendCommand(sizeof unknown, unknown, false), FpgaSuccess);
    Release();
    obxsim.Signal(SIGTERM);
    EXPECT_EQ(obxsim.ReadLine(), "obxsim: stopped, FPGA personality 'fxs24_lx4'");
    // The protocol errors are printed before the device fault, although the read that caused the
    // fault was sent first.
    EXPECT_EQ(obxsim.ReadLine(), "obxsim: FPGA protocol error: unknown command byte 33");
    EXPECT_EQ(obxsim.ReadLine(), "obxsim: FPGA protocol error: stream ends inside command 7D80");
    EXPECT_EQ(obxsim.ReadLine(),
              "obxsim: device fault: FIFO read beyond the received bytes: FB000001CC");
    EXPECT_EQ(obxsim.Wait(), 0);
}

// The audio port's blocks through the program, as voxd reads and writes
// them, with the board's switch routing of 60 CPU channels and of the E1
// module's two cabled links: channel 0's samples come back on channel 30
// and nowhere else, and not at all while the cable is out.
TEST_F(KObxSimProgramTest, TheAudioPortsSamplesCrossTheCableToTheOtherLink) {
    ASSERT_EQ(obxsim.ReadLine(), "obxsim: ready");
    remote = std::make_unique<KRemoteDeviceNode>(socketPath);
    KDeviceNode::Install(remote.get());
    core.LoadFpga(Bitstream("modular", 100));
    // Packs one route into six bytes, with the codec sharing a byte with the top four bits of the
    // source, so a source must stay below 4096. Codec 2 from 769 to 632 becomes 7D 02 78 02 23 01.
    const auto Switch = [](uint8_t codec, unsigned src, unsigned dst) {
        const uint8_t command[] = {0x7D, uint8_t(dst >> 8), uint8_t(dst), 0x02,
                                   uint8_t(codec << 4 | src >> 8), uint8_t(src)};
        return FpgaSendCommand(sizeof command, command, false);
    };
    constexpr unsigned kChannels = 60, kLinkChannels = 30;
    for (unsigned i = 0; i < kChannels; ++i) {
        // The exclusive-or swaps the two neighbours of each pair: channel 0 uses 769 and channel 1
        // uses 768. The next line routes the same pair back.
        ASSERT_EQ(Switch(2, 768 + (i ^ 1), 632 + i), FpgaSuccess);
        ASSERT_EQ(Switch(3, 632 + i, 768 + (i ^ 1)), FpgaSuccess);
    }
    for (unsigned link = 0; link < 2; ++link)
        for (unsigned c = 0; c < kLinkChannels; ++c) {
            // Skips slots 0 and 16 of each link's 32, as c / 15 adds one from channel 15 on: link
            // 0 gets 1 to 15 and 17 to 31, link 1 gets 33 to 47 and 49 to 63. The other side is
            // dense, 512 to 571.
            const unsigned t = 32 * link + 1 + c + c / 15, dsp = 512 + kLinkChannels * link + c;
            ASSERT_EQ(Switch(2, t, dsp), FpgaSuccess);
            ASSERT_EQ(Switch(3, dsp, t), FpgaSuccess);
        }
    const int port = remote->Open("/dev/kmcasp1", O_RDWR);
    ASSERT_GE(port, 0);
    // 30 slots of 16 bits (two channels each), 32 frames a block.
    KmcaspConfig config{30, 16, 32, 0};
    ASSERT_EQ(remote->Ioctl(port, KMCASP_CONFIG, &config), 0);
    constexpr size_t kFrames = 32, kBlock = kChannels * kFrames;
    constexpr uint8_t kSilence = 0xD5, kSample = 0x2A;
    std::vector<uint8_t> sent(kBlock, kSilence), in(kBlock);
    // The channels lie interleaved, one byte each per frame, so channel 0 is every 60th byte from
    // the start.
    for (size_t f = 0; f < kFrames; ++f)
        sent[f * kChannels] = kSample;
    // A block written and a block read, as the audio daemon goes: whether
    // the block read is silence but for channel 30 (the first read starts
    // the port; the writes before it and while the ring is full are
    // refused).
    const auto Exchange = [&](uint8_t onChannel30) {
        remote->Write(port, sent.data(), sent.size());
        // A short or refused read counts as a round without a match, which lets Until simply try
        // again.
        if (remote->Read(port, in.data(), in.size()) != long(kBlock))
            return false;
        for (size_t at = 0; at < kBlock; ++at)
            if (in[at] != (at % kChannels == 30 ? onChannel30 : kSilence))
                return false;
        return true;
    };
    // Repeats the exchange because blocks already under way still carry the former state; one
    // block that matches in every byte is enough.
    const auto Until = [&](uint8_t onChannel30) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline)
            if (Exchange(onChannel30))
                return true;
        return false;
    };
    ASSERT_TRUE(Until(kSample)) << "channel 0's samples never reached channel 30 alone";
    const std::string cable = socketPath + ".cable";
    ASSERT_EQ(obxsim::AskCableControl(cable, "unplug"), "ok\n");
    // Waits for the samples still on their way to run out. From then on the 20 blocks below must
    // be silent without a break.
    ASSERT_TRUE(Until(kSilence));
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE(Exchange(kSilence)) << "something arrived without the cable, block " << block;
    ASSERT_EQ(obxsim::AskCableControl(cable, "plug"), "ok\n");
    EXPECT_TRUE(Until(kSample)) << "the samples did not come back with the cable";
    // Closed while the node still exists, since Release destroys it.
    remote->Close(port);
    Release();
    obxsim.Signal(SIGTERM);
    EXPECT_EQ(obxsim.ReadLine(), "obxsim: stopped, FPGA personality 'modular'");
    EXPECT_EQ(obxsim.Wait(), 0);
}

// A serial the identification data cannot carry, or stray arguments: the
// program refuses to start instead of playing some other module.
TEST(KObxSimOptionsTest, ABadSerialOrStrayArgumentsRefuseTheStart) {
    KTempDir dir;
    const std::string socketPath = dir / "obxsim.sock";
    // The serial is refused at both ends, 0 and 16777216, which is 2 to the 24th, and so are a
    // sign, a trailing letter, a missing value and an argument too many.
    const std::vector<std::vector<std::string>> refused = {
        {"--serial"},
        {"--serial", "0", socketPath},
        {"--serial", "16777216", socketPath},
        {"--serial", "-5", socketPath},
        {"--serial", "12a", socketPath},
        {"--serial", "", socketPath},
        {"--serial", "1234", socketPath, "extra"},
        {"--bogus", socketPath},
    };
    for (const std::vector<std::string>& arguments : refused) {
        std::vector<std::string> command{PELMO_OBXSIM};
        command.insert(command.end(), arguments.begin(), arguments.end());
        rozozi::test::KPeerProcess program{command};
        // 64 is the customary exit code for wrong usage. Waiting for it also proves that the
        // program ended by itself instead of starting to serve.
        EXPECT_EQ(program.Wait(), 64) << arguments.size() << " arguments, first '"
                                      << arguments.front() << "'";
    }
    EXPECT_FALSE(std::filesystem::exists(socketPath)) << "nothing listened";
}

}  // namespace
