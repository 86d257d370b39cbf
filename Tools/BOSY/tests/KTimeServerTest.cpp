// The RFC 868 time server: on loopback with a free port, and in the private
// test network on port 37 against the modules' side.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

#include "KBosyTestSupport.h"
#include "KTestNetwork.h"
#include "ROzozi/KClock.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/tests/KLogTestSupport.h"
#include "Tools/BOSY/BOSYDevs.h"
#include "Tools/BOSY/KTimeServer.h"
#include "Tools/BOSY/KUDPSock.h"

namespace {

using bosy::test::KTestNetwork;
using bosy::test::ReceiveWithin;
using namespace bosy::test;

uint32_t BigEndian(const unsigned char* bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

// The host's seconds as the server reads them. Not time(2): it reads the
// kernel's coarse clock, which can still show the second before the one
// gettimeofday already gives.
uint32_t HostSeconds() {
    timeval now{};
    gettimeofday(&now, nullptr);
    return uint32_t(now.tv_sec);
}

// Checks the one reply that a module's request gets: 4 bytes, the host's
// time since 1900, and nothing more queued behind it.
void ExpectTimeReply(int fd) {
    const uint32_t before = HostSeconds() + KTimeServer::kEpochOffset;
    unsigned char reply[16];
    ASSERT_EQ(ReceiveWithin(fd, reply, sizeof reply, 5000), 4);
    const uint32_t after = HostSeconds() + KTimeServer::kEpochOffset;
    EXPECT_GE(BigEndian(reply), before - 5);
    EXPECT_LE(BigEndian(reply), after);
    EXPECT_EQ(ReceiveWithin(fd, reply, sizeof reply, 0), -1);
}

// Serves the module at 10.9.0.2 on port 37 from the host side of the
// private network.
void StartOnHostSide(KTimeServer& server) {
    WriteDevices("Devices:\n  - 1234: {Type: OBX_V2-E1, IP: 10.9.0.2}\n");
    KNETInterfaceList interfaces;
    ASSERT_FALSE(KNETInterface::FindInterfaces({KTestNetwork::kHostAddress}, interfaces));
    server.SetReceiveTimeout(200);
    ASSERT_EQ(StartListening(server, 1, interfaces, 37), KTimeServer::kStarted);
}

const KNETInterfaceList kLoopback = {{"127.0.0.1", "255.0.0.0", "127.255.255.255"}};

TEST(KTimeServerTest, TimeValueIsSecondsSince1900ModuloTwoToThe32) {
    struct Case {
        uint32_t unix;
        int zone;
        uint32_t expected;
    } cases[] = {
        {0, 0, 2208988800u},  {1700000000u, 0, 3908988800u},
        {2085978496u, 0, 0u},                             // 2036-02-07 06:28:16, the era's end
        {2085978497u, 0, 1u}, {3600, 3600, 2208988800u},  // one hour west of Greenwich
    };
    for (const Case& c : cases)
        EXPECT_EQ(KTimeServer::TimeValue(c.unix, c.zone), c.expected) << c.unix;
}

TEST(KTimeServerTest, AnswersOnlyEmptyAndFourByteRequestsOfConfiguredModules) {
    WriteDevices(
        "Devices:\n  - 1234: {Type: OBX, IP: 127.0.0.2}\n  - 99: {Type: PCIE, IP: 127.0.0.3}\n");
    const uint16_t port = FreeUdpPort();
    KTimeServer server;
    server.SetReceiveTimeout(200);
    ASSERT_EQ(StartListening(server, 1, kLoopback, port), KTimeServer::kStarted);
    const int module = UdpSocket("127.0.0.2");
    const int stranger = UdpSocket("127.0.0.3");  // a device, but no module
    ASSERT_GE(module, 0);
    ASSERT_GE(stranger, 0);
    // The stranger's request and the module's oversized and short
    // datagrams come first: once the module's reply is in, they were seen.
    SendTo(stranger, "127.0.0.1", port, 4);
    SendTo(module, "127.0.0.1", port, 8);
    SendTo(module, "127.0.0.1", port, 3);
    SendTo(module, "127.0.0.1", port, 4);
    ExpectTimeReply(module);
    // An empty datagram is the request of RFC 868.
    SendTo(module, "127.0.0.1", port, 0);
    ExpectTimeReply(module);
    unsigned char reply[8];
    EXPECT_EQ(ReceiveWithin(stranger, reply, sizeof reply, 0), -1);
    close(module);
    close(stranger);
    server.WaitTermination();
    EXPECT_EQ(server.ThreadsRunning(), 0);
}

TEST(KTimeServerTest, StartStopResultsAndThreadEnd) {
    KTimeServer server;
    server.SetReceiveTimeout(100);
    EXPECT_EQ(server.Start({}, 37), KTimeServer::kNoInterfaces);
    ASSERT_EQ(server.Start(kLoopback, FreeUdpPort()), KTimeServer::kStarted);
    EXPECT_EQ(server.Start(kLoopback, FreeUdpPort()), KTimeServer::kFailed);
    EXPECT_EQ(server.ThreadsRunning(), 1);
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(server.Stop(), 1);
    server.WaitTermination();
    EXPECT_EQ(server.ThreadsRunning(), 0);
    // Once stopped it starts again with a new list.
    ASSERT_EQ(server.Start(kLoopback, FreeUdpPort()), KTimeServer::kStarted);
}

TEST(KTimeServerTest, ThreadOfAnAddressThatCannotBeBoundEndsWithItsError) {
    KTimeServer server;
    ASSERT_EQ(server.Start({{"10.255.255.1", "255.0.0.0", ""}}, 0), KTimeServer::kStarted);
    server.WaitTermination();
    EXPECT_EQ(server.ThreadsRunning(), 0);
    EXPECT_EQ(BosyLinesWith("Time server: error in server thread > Failed to bind socket to port "
                            "0, ip 10.255.255.1"),
              1u);
}

TEST(KTimeServerTest, WaitTerminationWarnsAfterThreeWaits) {
    KTimeServer server;
    // The receive wait is real time and long enough for three virtual waits.
    server.SetReceiveTimeout(1000);
    ASSERT_EQ(StartListening(server, 1, kLoopback, FreeUdpPort()), KTimeServer::kStarted);
    rozozi::KVirtualClock clock;
    rozozi::KClock::Install(&clock);
    // Time moves while anyone waits on the clock, until the waits are over;
    // other threads' waits only make it move sooner.
    std::atomic<bool> done{false};
    std::thread mover([&] {
        while (!done)
            if (clock.AwaitWaiters(1, 50))
                clock.Advance(500);
    });
    server.WaitTermination();
    done = true;
    mover.join();
    EXPECT_EQ(BosyLinesWith("Leaving with 1 threads running."), 1u);
    rozozi::KClock::Install(nullptr);
}

TEST(KTimeServerTest, UnreadableDeviceListAnswersNobodyUntilMended) {
    // The server itself makes the first load of the list.
    delete config::KConfig<config::BOSYDevs, 0>::object;
    config::KConfig<config::BOSYDevs, 0>::object = nullptr;
    rozozi::test::KTestEnvironment::WriteFile(
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/config/devices.yaml",
        "Devices:\n  - abc: {Type: OBX, IP: 127.0.0.2}\n");
    const uint16_t port = FreeUdpPort();
    KTimeServer server;
    server.SetReceiveTimeout(200);
    ASSERT_EQ(StartListening(server, 1, kLoopback, port), KTimeServer::kStarted);
    const int module = UdpSocket("127.0.0.2");
    // Not configured: nothing answers, the thread goes on.
    const std::string refused = "Time server: device list not available > ";
    const size_t before = BosyLinesWith(refused);
    SendTo(module, "127.0.0.1", port, 4);
    ASSERT_TRUE(AwaitBosyLines(refused, before + 1, 5000));
    // Mended and reloaded, as the log server's reload request does.
    WriteDevices("Devices:\n  - 1234: {Type: OBX, IP: 127.0.0.2}\n");
    SendTo(module, "127.0.0.1", port, 4);
    ExpectTimeReply(module);
    EXPECT_EQ(server.ThreadsRunning(), 1);
    close(module);
}

TEST(KTimeServerTest, ModuleNetworkReadsTheHostsTimeOnPort37) {
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KTimeServer server;
        ASSERT_NO_FATAL_FAILURE(StartOnHostSide(server));
        ASSERT_EQ(network.Peer("ip addr add 10.9.0.3/24 dev veth1"), 0);
        const int module = network.PeerUdpSocket(KTestNetwork::kModuleAddress, 0);
        const int stranger = network.PeerUdpSocket("10.9.0.3", 0);
        SendTo(stranger, KTestNetwork::kHostAddress, 37, 4);
        SendTo(module, KTestNetwork::kHostAddress, 37, 4);
        ExpectTimeReply(module);
        unsigned char reply[8];
        EXPECT_EQ(ReceiveWithin(stranger, reply, sizeof reply, 0), -1);
        close(module);
        close(stranger);
        server.WaitTermination();
    });
}

TEST(KTimeServerTest, StandardClientReadsTheHostsTimeOverUdp) {
    if (!HasProgram("rdate"))
        GTEST_SKIP() << "rdate is not installed";
    BOSY_IN_TEST_NETWORK([](KTestNetwork& network) {
        KTimeServer server;
        ASSERT_NO_FATAL_FAILURE(StartOnHostSide(server));
        std::string output;
        const time_t before = time(nullptr);
        ASSERT_EQ(network.Peer("TZ=UTC timeout 20 rdate -p -u " + std::string(KTestNetwork::kHostAddress),
                               &output),
                  0)
            << output;
        const time_t after = time(nullptr);
        // The time read, as date(1) prints it.
        tm read{};
        ASSERT_NE(strptime(output.c_str(), "%a %b %d %H:%M:%S UTC %Y", &read), nullptr)
            << output;
        const time_t shown = timegm(&read);
        EXPECT_GE(shown, before - 5) << output;
        EXPECT_LE(shown, after + 1) << output;
        server.WaitTermination();
    });
}

}  // namespace
