// The boot server's datagram socket: its results and errors.
#include <gtest/gtest.h>

#include <chrono>

#include "KBosyTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "Tools/BOSY/KUDPSock.h"

namespace {

using namespace bosy::test;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return to;
}

TEST(KUDPSockTest, SendsAndReceivesWithTheSender) {
    const uint16_t port = FreeUdpPort();
    KUDPSock server("127.0.0.1", port, true);
    KUDPSock client("", 0, true);
    EXPECT_FALSE(client.SetBroadCast());
    const sockaddr_in to = Loopback(port);
    EXPECT_EQ(client.Send("abcde", 5, &to), 5);
    char buffer[8] = {};
    sockaddr_in from{};
    // A datagram longer than the buffer is cut to the buffer.
    EXPECT_EQ(server.Receive(buffer, 3, &from, 2000), 3);
    EXPECT_EQ(std::string(buffer), "abc");
    EXPECT_EQ(AddressText(from.sin_addr), "127.0.0.1");
    sockaddr_in clientAddress{};
    socklen_t size = sizeof clientAddress;
    getsockname(client.Descriptor(), reinterpret_cast<sockaddr*>(&clientAddress), &size);
    EXPECT_EQ(from.sin_port, clientAddress.sin_port);
}

TEST(KUDPSockTest, TimeOutAndErrors) {
    KUDPSock socket("127.0.0.1", 0, true);
    char buffer[4];
    for (int timeout : {250, 1500}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(socket.Receive(buffer, sizeof buffer, nullptr, timeout), KUDPSock::kTimeOut);
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        // Not before its time; a receive that never timed out would hold the
        // case here for good.
        EXPECT_GE(waited, timeout);
    }
    EXPECT_EQ(socket.Send("x", 1, nullptr), KUDPSock::kSendFailed);
    EXPECT_EQ(socket.LastError(), KUDPSock::kNoDestination);
    try {
        KUDPSock unbound("10.255.255.1", 4000, true);
        ADD_FAILURE() << "bound to an address the host lacks";
    } catch (const rozozi::KException& e) {
        EXPECT_STREQ(e.what(), "Failed to bind socket to port 4000, ip 10.255.255.1");
    }
}

}  // namespace
