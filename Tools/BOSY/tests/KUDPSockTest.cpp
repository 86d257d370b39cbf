// The boot server's datagram socket: its results and errors.
#include <gtest/gtest.h>

#include <errno.h>

#include <vector>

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

// The waits a receive hands poll, and what poll answers them.
struct KPollScript {
    std::vector<int> armed;
    int result = 0;
    int error = 0;
};
KPollScript* pollScript = nullptr;

int ScriptedPoll(pollfd*, nfds_t, int timeoutMs) {
    pollScript->armed.push_back(timeoutMs);
    errno = pollScript->error;
    return pollScript->result;
}

TEST(KUDPSockTest, TimeOutAndErrors) {
    const uint16_t port = FreeUdpPort();
    KUDPSock socket("127.0.0.1", port, true);
    char buffer[4];
    // The socket's own wait ends: a receive that never timed out would hold
    // the case here for good.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, nullptr, 1), KUDPSock::kTimeOut);

    KPollScript script;
    pollScript = &script;
    socket.SetPoll(&ScriptedPoll);
    const struct {
        int timeoutMs, pollResult, pollError, want;
    } cases[] = {
        {250, 0, 0, KUDPSock::kTimeOut},
        {1500, 0, 0, KUDPSock::kTimeOut},
        {0, 0, 0, KUDPSock::kTimeOut},
        {40, -1, EINTR, KUDPSock::kWaitFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        script = KPollScript{{}, c.pollResult, c.pollError};
        EXPECT_EQ(socket.Receive(buffer, sizeof buffer, nullptr, c.timeoutMs), c.want);
        EXPECT_EQ(script.armed, std::vector<int>{c.timeoutMs});
        if (c.want == KUDPSock::kWaitFailed) {
            EXPECT_EQ(socket.LastError(), EINTR);
        }
    }
    // Without a limit the receive does not wait first: it blocks in the read.
    script = KPollScript{};
    const sockaddr_in self = Loopback(port);
    ASSERT_EQ(socket.Send("y", 1, &self), 1);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, nullptr, -1), 1);
    EXPECT_TRUE(script.armed.empty());
    pollScript = nullptr;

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
