#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpReceiverSocket.h"
#include "ROzozi/DQ7/Basics/KUdpSenderSocket.h"
#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/DQ7/Basics/tests/KUdpTestSupport.h"

using namespace rozozi;
using namespace rozozi::test;
using ::testing::HasSubstr;

namespace {

constexpr auto kWait = std::chrono::seconds(5);
const unsigned char kHello[] = {'h', 'e', 'l', 'l', 'o'};

// A socket on 127.0.0.1 with a port of the system's choice.
struct KBoundPair {
    KUdpSocket2 receiver;
    KUdpSocket2 sender;
    uint16_t port;
    KBoundPair() {
        receiver.Bind("127.0.0.1", 0);
        sender.Bind("127.0.0.1", 0);
        port = LocalPort(receiver);
    }
    void Send(const void* data, uint32_t size) {
        ASSERT_EQ(sender.SendTo(static_cast<const unsigned char*>(data), size, "127.0.0.1", port),
                  int(size));
    }
};

int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        n += fcntl(fd, F_GETFD) != -1;
    return n;
}

}  // namespace

TEST(KUdpSocket2, OneDatagramPerReceiveWithItsSender) {
    KBoundPair pair;
    pair.Send(kHello, sizeof kHello);
    pair.Send("0123456789", 10);
    pair.Send("ab", 2);
    unsigned char buffer[16] = {};
    kstring address;
    uint16_t port = 0;
    ASSERT_EQ(pair.receiver.RecvFrom(buffer, sizeof buffer, &address, &port), 5);
    EXPECT_EQ(memcmp(buffer, kHello, 5), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, LocalPort(pair.sender));
    // The rest of a datagram longer than the buffer is lost, the next one
    // arrives whole.
    EXPECT_EQ(pair.receiver.Recv(buffer, 4), 4);
    EXPECT_EQ(memcmp(buffer, "0123", 4), 0);
    EXPECT_EQ(pair.receiver.Recv(buffer, sizeof buffer), 2);
    EXPECT_EQ(memcmp(buffer, "ab", 2), 0);
}

TEST(KUdpSocket2, ConnectedSendReachesThePeer) {
    KBoundPair pair;
    pair.sender.Connect("127.0.0.1", pair.port);
    EXPECT_EQ(pair.sender.Send(kHello, sizeof kHello), 5);
    kstring address;
    uint16_t port = 0;
    pair.sender.GetRemoteAddress(address, port);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, pair.port);
    unsigned char buffer[8];
    EXPECT_EQ(pair.receiver.Recv(buffer, sizeof buffer), 5);
}

TEST(KUdpSocket2, EmptyDatagramRaisesWhereTheReceiverSocketReturnsZero) {
    KBoundPair pair;
    pair.Send(kHello, 0);
    pair.Send(kHello, 0);
    unsigned char buffer[8];
    EXPECT_THAT(SocketFailure([&] { pair.receiver.Recv(buffer, sizeof buffer); }),
                HasSubstr("Socket error: Socket="));
    EXPECT_THAT(
        SocketFailure([&] { pair.receiver.RecvFrom(buffer, sizeof buffer, nullptr, nullptr); }),
        HasSubstr("Socket error: Socket="));

    KUdpReceiverSocket receiver(0, "127.0.0.1");
    KUdpSocket2 sender;
    sender.Bind("127.0.0.1", 0);
    ASSERT_EQ(sender.SendTo(kHello, 0, "127.0.0.1", receiver.GetLocalPort()), 0);
    kstring address;
    uint16_t port = 0;
    EXPECT_EQ(receiver.Recv(buffer, sizeof buffer, &address, &port), 0);
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(port, LocalPort(sender));
}

TEST(KUdpSocket2, AsyncReceiveWithNothingQueuedReturnsZero) {
    KUdpSocket2 socket;
    socket.Bind("127.0.0.1", 0);
    socket.SetAsync();
    KUdpReceiverSocket receiver(0, "127.0.0.1");
    receiver.SetAsync();
    unsigned char buffer[8];
    kstring address = "untouched";
    EXPECT_EQ(socket.Recv(buffer, sizeof buffer), 0);
    EXPECT_EQ(socket.RecvFrom(buffer, sizeof buffer, &address, nullptr), 0);
    EXPECT_EQ(receiver.Recv(buffer, sizeof buffer, &address, nullptr), 0);
    EXPECT_EQ(address, "untouched");
    EXPECT_FALSE(socket.WaitForData(0));
}

TEST(KUdpSocket2, SetAsyncFromAnotherThreadEndsABlockingReceive) {
    KUdpSocket2 socket;
    socket.Bind("127.0.0.1", 0);
    KUdpReceiverSocket receiver(0, "127.0.0.1");
    unsigned char a[8], b[8];
    auto general = std::async(std::launch::async, [&] { return socket.Recv(a, sizeof a); });
    auto half = std::async(std::launch::async,
                           [&] { return receiver.Recv(b, sizeof b, nullptr, nullptr); });
    EXPECT_EQ(general.wait_for(std::chrono::milliseconds(150)), std::future_status::timeout);
    socket.SetAsync();
    receiver.SetAsync();
    ASSERT_EQ(general.wait_for(kWait), std::future_status::ready);
    ASSERT_EQ(half.wait_for(kWait), std::future_status::ready);
    EXPECT_EQ(general.get(), 0);
    EXPECT_EQ(half.get(), 0);
}

TEST(KUdpSocket2, DescriptorZeroIsAWorkingSocket) {
    const int savedInput = dup(0);
    ASSERT_GE(savedInput, 0);
    close(0);
    std::string received;
    {
        KUdpSocket2 socket;
        EXPECT_EQ(socket.GetHandle(), 0);
        socket.Bind("127.0.0.1", 0);
        KUdpSocket2 sender;
        sender.SendTo(kHello, sizeof kHello, "127.0.0.1", LocalPort(socket));
        EXPECT_TRUE(socket.WaitForData(5000));
        unsigned char buffer[8] = {};
        const int got = socket.Recv(buffer, sizeof buffer);
        received.assign(reinterpret_cast<char*>(buffer), got > 0 ? size_t(got) : 0);
    }
    dup2(savedInput, 0);
    close(savedInput);
    EXPECT_EQ(received, "hello");
}

TEST(KUdpSocket2, SendFailuresNameTheirCause) {
    KUdpSocket2 four;
    EXPECT_THAT(SocketFailure([&] { four.SendTo(kHello, 5, "::1", 9); }),
                HasSubstr("Error UDP sendto"));
    EXPECT_THAT(SocketFailure([&] { four.SendTo(kHello, 5, "no-such-host.invalid", 9); }),
                HasSubstr("Invalid address"));
    EXPECT_THAT(SocketFailure([&] { four.Send(kHello, 5); }),
                HasSubstr("Error UDP send - Socket="));
    EXPECT_THAT(SocketFailure([&] { four.Connect("no-such-host.invalid", 9); }),
                HasSubstr("Invalid address"));
    EXPECT_THAT(SocketFailure([&] { four.Bind(0, IPv6); }),
                HasSubstr("Error binding udp socket to port 0 and family 1"));

    KUdpSocket2 taken;
    taken.Bind("127.0.0.1", 0);
    KUdpSocket2 second;
    const uint16_t port = LocalPort(taken);
    EXPECT_THAT(SocketFailure([&] { second.Bind("127.0.0.1", port); }),
                HasSubstr(fstring("Error binding udp socket to 127.0.0.1:%d", port)));
}

TEST(KUdpSocket2, Ipv6SocketSendsToIpv6Addresses) {
    KUdpSocket2 receiver(IPv6);
    receiver.Bind("::1", 0);
    KUdpSocket2 sender(IPv6);
    sender.Bind(0, IPv6);
    EXPECT_EQ(sender.SendTo(kHello, 5, "::1", LocalPort(receiver)), 5);
    unsigned char buffer[8];
    kstring address;
    EXPECT_EQ(receiver.RecvFrom(buffer, sizeof buffer, &address, nullptr), 5);
    EXPECT_EQ(address, "::1");
}

TEST(KUdpSocket2, OptionSettersReportTheSystemResult) {
    KUdpSocket2 socket;
    EXPECT_EQ(socket.SetTOS("ignored", 1), 0);
    EXPECT_EQ(socket.SetSOReuseAddr(), 0);
    EXPECT_NE(socket.BindToDevice("no-such-device0"), 0);
    socket.SetSOBuf(true);
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(socket.GetHandle(), SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_EQ(on, 1);
}

TEST(KUdpAddress, IsIPv6CutsTheZone) {
    const struct {
        const char* text;
        bool six;
    } cases[] = {{"fe80::1%eth0", true}, {"::1", true},          {"10.0.0.1", false}, {"", false},
                 {"fe80::1%", true},     {"host.example", false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsIPv6(c.text), c.six) << c.text;
}

TEST(KUdpAddress, LocalAddressTowardsAHost) {
    EXPECT_EQ(GetAddressToConnectTo("127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(GetAddressToConnectTo("::1"), "::1");
    EXPECT_THROW(GetAddressToConnectTo("no-such-host.invalid"), KSocketException);
}

TEST(KUdpReceiverSocket, BindsTheGivenAddress) {
    const struct {
        const char* address;
        const char* bound;
    } cases[] = {{"", "0.0.0.0"}, {"localhost", "127.0.0.1"}, {"127.0.0.1", "127.0.0.1"}};
    for (const auto& c : cases) {
        KUdpReceiverSocket receiver(0, c.address);
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        getsockname(receiver.GetHandle(), reinterpret_cast<sockaddr*>(&bound), &length);
        EXPECT_EQ(GetSocketAddress(bound), c.bound) << c.address;
        EXPECT_NE(receiver.GetLocalPort(), 0);
    }
}

TEST(KUdpReceiverSocket, FailedConstructionLeavesNothingOpen) {
    KUdpReceiverSocket taken(0, "127.0.0.1");
    const int before = OpenDescriptors();
    EXPECT_THAT(SocketFailure([] { KUdpReceiverSocket r(0, "no-such-host.invalid"); }),
                HasSubstr("Invalid address"));
    EXPECT_THAT(SocketFailure([&] { KUdpReceiverSocket r(taken.GetLocalPort(), "127.0.0.1"); }),
                HasSubstr("Error binding server socket"));
    EXPECT_THAT(SocketFailure([] { KUdpSenderSocket s(9, "no-such-host.invalid"); }),
                HasSubstr("Invalid address"));
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(KUdpReceiverSocket, ClosedSocketRaisesWhenBlockingAndFailsWhenAsync) {
    KUdpReceiverSocket receiver(0, "127.0.0.1");
    KUdpSocket2 sender;
    sender.Bind("127.0.0.1", 0);
    sender.SendTo(kHello, 5, "127.0.0.1", receiver.GetLocalPort());
    unsigned char buffer[8];
    kstring address;
    uint16_t port = 0;
    ASSERT_EQ(receiver.Recv(buffer, sizeof buffer, &address, &port), 5);
    receiver.SetAsync();
    receiver.Close();
    kstring after;
    uint16_t afterPort = 0;
    // A failed async receive reports the last sender again.
    EXPECT_EQ(receiver.Recv(buffer, sizeof buffer, &after, &afterPort), -1);
    EXPECT_EQ(after, address);
    EXPECT_EQ(afterPort, port);
    EXPECT_THAT(SocketFailure([&] { receiver.WaitForData(0); }), HasSubstr("Invalid handle"));
}

TEST(KUdpSenderSocket, SendFailureNamesTheDestination) {
    KUdpSenderSocket named(0, "127.0.0.1");
    EXPECT_THAT(SocketFailure([&] { named.Send(kHello, 5); }),
                HasSubstr("Error sending UDP datagram (127.0.0.1:0)"));
    sockaddr_in system{};
    system.sin_family = AF_INET;
    KUdpSenderSocket raw(system);
    EXPECT_THAT(SocketFailure([&] { raw.Send(kHello, 5); }),
                HasSubstr("Error sending UDP datagram (:0)"));
    EXPECT_THAT(SocketFailure([&] { named.Bind("no-such-host.invalid"); }),
                HasSubstr("Invalid address"));
}

TEST(KUdpSenderSocket, BoundSourceAndBroadcastOption) {
    KUdpReceiverSocket receiver(0, "127.0.0.1");
    KUdpSenderSocket sender(true, receiver.GetLocalPort(), "127.0.0.1");
    int on = 0;
    socklen_t length = sizeof on;
    getsockopt(sender.GetHandle(), SOL_SOCKET, SO_BROADCAST, &on, &length);
    EXPECT_EQ(on, 1);
    sender.Bind("127.0.0.1");
    EXPECT_EQ(sender.Send(kHello, 5), 5);
    unsigned char buffer[8];
    kstring address;
    EXPECT_EQ(receiver.Recv(buffer, sizeof buffer, &address, nullptr), 5);
    EXPECT_EQ(address, "127.0.0.1");
}
