// The RFC 868 client against a time service on loopback.
#include <gtest/gtest.h>

#include "board/boot/KTimeClient.h"
#include "board/boot/tests/KTimeServerPeer.h"

namespace board::boot {
namespace {

using test::KTimeServerPeer;

// 2026-12-27 00:00:00 UTC.
constexpr int64_t kUnixTime = 1798329600;
constexpr uint32_t kSince1900 = uint32_t(kUnixTime + KTimeClient::kEpochOffset);

TEST(KTimeClientTest, TakesTheBootServersAnswer) {
    KTimeServerPeer server([] { return std::vector<std::string>{KTimeServerPeer::Seconds(kSince1900)}; });
    int64_t now = 0;
    ASSERT_TRUE(KTimeClient("127.0.0.1", server.port, 10000).Query(now));
    EXPECT_EQ(now, kUnixTime);
}

TEST(KTimeClientTest, AnswersOfAnotherLengthAreIgnored) {
    KTimeServerPeer server([] {
        return std::vector<std::string>{"", "12345", "abc", KTimeServerPeer::Seconds(kSince1900)};
    });
    int64_t now = 0;
    ASSERT_TRUE(KTimeClient("127.0.0.1", server.port, 10000).Query(now));
    EXPECT_EQ(now, kUnixTime);
}

// A datagram from another address reaching the client's port first is not
// taken for the time.
TEST(KTimeClientTest, OnlyTheBootServerIsHeard) {
    const int imposter = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &other.sin_addr);
    ASSERT_EQ(bind(imposter, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    std::atomic<uint16_t>* clientPort = nullptr;
    KTimeServerPeer server([&] {
        sockaddr_in client{};
        client.sin_family = AF_INET;
        client.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        client.sin_port = htons(clientPort->load());
        const std::string fake = KTimeServerPeer::Seconds(12345);
        sendto(imposter, fake.data(), fake.size(), 0, reinterpret_cast<sockaddr*>(&client),
               sizeof client);
        return std::vector<std::string>{KTimeServerPeer::Seconds(kSince1900)};
    });
    clientPort = &server.clientPort;
    int64_t now = 0;
    ASSERT_TRUE(KTimeClient("127.0.0.1", server.port, 10000).Query(now));
    EXPECT_EQ(now, kUnixTime);
    close(imposter);
}

TEST(KTimeClientTest, NoAnswerOrNoServerFails) {
    KTimeServerPeer silent([] { return std::vector<std::string>{}; });
    int64_t now = 7;
    EXPECT_FALSE(KTimeClient("127.0.0.1", silent.port, 200).Query(now));
    EXPECT_FALSE(KTimeClient("not an address", silent.port, 200).Query(now));
    EXPECT_EQ(now, 7);
}

}  // namespace
}  // namespace board::boot
