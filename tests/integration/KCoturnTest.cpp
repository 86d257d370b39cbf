// coturn as the tests' STUN server when its port is taken by another
// program between the choice and coturn's bind: taken for UDP, coturn is
// started again on another port; taken for TCP only, it still serves STUN
// over UDP on that port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/KCoturn.h"

namespace {

struct KTakenCase {
    const char* name;
    int type;  // of the socket that holds the port
    bool moves;
};

const KTakenCase kTakenCases[] = {
    {"ForUdp", SOCK_DGRAM, true},
    {"ForTcpOnly", SOCK_STREAM, false},
};

class KCoturnTaken : public testing::TestWithParam<KTakenCase> {};

TEST_P(KCoturnTaken, ReadyAnswersABinding) {
    if (!vx9test::KCoturn::Installed())
        GTEST_SKIP() << "coturn's turnserver is not installed (package coturn)";
    const KTakenCase& c = GetParam();
    const int holder = socket(AF_INET, c.type | SOCK_CLOEXEC, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(at);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&at), &size), 0);
    if (c.type == SOCK_STREAM) {
        ASSERT_EQ(listen(holder, 1), 0);
    }
    const uint16_t taken = ntohs(at.sin_port);

    vx9test::KCoturn coturn(taken);
    EXPECT_TRUE(coturn.Ready()) << coturn.Output();
    EXPECT_EQ(coturn.port != taken, c.moves) << coturn.port;
    close(holder);
}

INSTANTIATE_TEST_SUITE_P(Port, KCoturnTaken, testing::ValuesIn(kTakenCases),
                         [](const testing::TestParamInfo<KTakenCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
