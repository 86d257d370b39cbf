#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KUdpSocket.h"
#include "ROzozi/DQ7/Basics/KUdpSocket2.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/DQ7/Basics/tests/KUdpTestSupport.h"
#include "ROzozi/DQ7/KIPC/KUdpIpcChannel.h"

using namespace rozozi;
using namespace rozozi::test;
using ::testing::HasSubstr;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kWait = std::chrono::seconds(5);
const char* const kHost = "127.0.0.1";

// A plain datagram socket on the loopback, the far end of a channel.
struct KPeer {
    KUdpSocket2 socket;
    uint16_t port;
    explicit KPeer(const char* address = kHost) {
        socket.Bind(address, 0);
        port = LocalPort(socket);
    }
    void Send(const Bytes& bytes, uint16_t to) {
        socket.SendTo(bytes.data(), uint32_t(bytes.size()), kHost, to);
    }
    Bytes Receive(kstring* from = nullptr) {
        unsigned char buffer[256];
        if (!socket.WaitForData(5000))
            return {};
        const int got = socket.RecvFrom(buffer, sizeof buffer, from, nullptr);
        return Bytes(buffer, buffer + got);
    }
};

// A channel that receives on the loopback from kHost and sends to peerPort.
struct KChannelAt {
    KUdpIpcChannel channel;
    explicit KChannelAt(uint16_t peerPort, const char* local = kHost)
        : channel(peerPort, kHost, 0, local) {}
    uint16_t Port() { return channel.GetSocket().Receiving().GetLocalPort(); }
};

}  // namespace

TEST(KUdpIpcChannel, ObjectIsTheWholeDatagram) {
    KPeer peer;
    KChannelAt at(peer.port);
    EXPECT_TRUE(at.channel.Send(KPlainData<unsigned int>(258)));
    EXPECT_EQ(peer.Receive(), (Bytes{0x02, 0x01, 0x00, 0x00}));

    KPlainData<kstring> text(kstring("ab"));
    EXPECT_TRUE(at.channel.Send(text));
    EXPECT_EQ(peer.Receive(), (Bytes{3, 0, 0, 0, 'a', 'b', 0}));

    peer.Send({0x04, 0x03, 0x02, 0x01}, at.Port());
    KPlainData<unsigned int> value;
    ASSERT_TRUE(at.channel.Receive(value));
    EXPECT_EQ(value.value, 0x01020304u);
}

TEST(KUdpIpcChannel, LocalAddressIsTheSourceOfTheDatagrams) {
    KPeer peer;
    KUdpIpcChannel channel(peer.port, kHost, 0, "127.0.0.2");
    channel.Send(KPlainData<uint8_t>(7));
    kstring from;
    EXPECT_EQ(peer.Receive(&from), Bytes{7});
    EXPECT_EQ(from, "127.0.0.2");
}

TEST(KUdpIpcChannel, DatagramShorterThanItsObjectIsRefused) {
    KPeer peer;
    KChannelAt at(peer.port);
    peer.Send({0x01, 0x02, 0x03, 0x04}, at.Port());
    KPlainData<unsigned int> value;
    ASSERT_TRUE(at.channel.Receive(value));
    // The buffer still holds the bytes of the longer datagram before; they
    // must not complete the short one.
    peer.Send({0xAA, 0xBB}, at.Port());
    value.value = 0;
    EXPECT_FALSE(at.channel.Receive(value));
    EXPECT_EQ(LibraryLogCount("Datagram of 2 bytes refused"), 1);
    // Bytes after the object are ignored.
    peer.Send({0x05, 0, 0, 0, 0xEE}, at.Port());
    ASSERT_TRUE(at.channel.Receive(value));
    EXPECT_EQ(value.value, 5u);
}

TEST(KUdpIpcChannel, EmptyObjectIsAnEmptyDatagramThatIsNothingReceived) {
    KPeer peer;
    KChannelAt at(peer.port);
    KChannelAt to(at.Port());
    // A channel whose destination is the first one.
    EXPECT_TRUE(to.channel.Send(KEmptyData()));
    KEmptyData empty;
    EXPECT_FALSE(at.channel.Receive(empty));
    EXPECT_TRUE(to.channel.Send(KPlainData<uint16_t>(0x0102)));
    KPlainData<uint16_t> value;
    ASSERT_TRUE(at.channel.Receive(value));
    EXPECT_EQ(value.value, 0x0102);
}

TEST(KUdpIpcChannel, AsyncReceiveWithNothingWaitingIsFalse) {
    KPeer peer;
    KChannelAt at(peer.port);
    at.channel.SetAsync();
    KPlainData<unsigned int> value;
    EXPECT_FALSE(at.channel.Receive(value));
    peer.Send({9, 0, 0, 0}, at.Port());
    ASSERT_TRUE(at.channel.GetSocket().Receiving().WaitForData(5000));
    EXPECT_TRUE(at.channel.Receive(value));
    EXPECT_EQ(value.value, 9u);
    // The previous datagram is never delivered again.
    EXPECT_FALSE(at.channel.Receive(value));
}

TEST(KUdpIpcChannel, RemoteAddressAdmitsThatHostOnly) {
    KPeer peer;
    KChannelAt at(peer.port);
    KPeer stranger("127.0.0.2");
    stranger.Send({1, 0, 0, 0}, at.Port());
    peer.Send({2, 0, 0, 0}, at.Port());
    KPlainData<unsigned int> value;
    ASSERT_TRUE(at.channel.Receive(value));
    EXPECT_EQ(value.value, 2u);
    at.channel.SetAsync();
    EXPECT_FALSE(at.channel.Receive(value));
}

TEST(KUdpIpcChannel, TerminateEndsReceivingForGood) {
    KPeer peer;
    KChannelAt blocking(peer.port);
    auto waiting = std::async(std::launch::async, [&] {
        KPlainData<unsigned int> value;
        return SocketFailure([&] { blocking.channel.Receive(value); });
    });
    blocking.channel.Terminate();
    ASSERT_EQ(waiting.wait_for(kWait), std::future_status::ready);
    EXPECT_THAT(waiting.get(), HasSubstr("Invalid handle"));

    KChannelAt async(peer.port);
    async.channel.SetAsync();
    async.channel.Terminate();
    KPlainData<unsigned int> value;
    EXPECT_FALSE(async.channel.Receive(value));
    // Sending still works.
    EXPECT_TRUE(async.channel.Send(KPlainData<uint8_t>(1)));
    EXPECT_EQ(peer.Receive(), Bytes{1});
}

TEST(KUdpIpcChannel, SocketFailuresLeaveTheConstructor) {
    EXPECT_THROW(KUdpIpcChannel(9, "no-such-host.invalid", 0, kHost), KSocketException);
    EXPECT_THROW(KUdpIpcChannel(9, kHost, 0, "no-such-host.invalid"), KSocketException);
}
