#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "ROzozi/DQ7/Basics/KSocketAddress.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"

using namespace rozozi;

namespace {

struct AddressCase {
    const char* text;
    int family;
    const char* back;  // the address as text again
    uint32_t scope;
};

}  // namespace

TEST(KSocketAddress, TextToSystemAddressAndBack) {
    const AddressCase cases[] = {
        {"", AF_INET, "0.0.0.0", 0},
        {"127.0.0.1", AF_INET, "127.0.0.1", 0},
        {"10", AF_INET, "0.0.0.10", 0},  // the short dotted form, not a name
        {"localhost", AF_INET, "127.0.0.1", 0},
        {"::1", AF_INET6, "::1", 0},
        {"fe80::1%3", AF_INET6, "fe80::1", 3},
        {"fe80::1%eth0", AF_INET6, "fe80::1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const sockaddr_storage storage = GetSocketAddress2(c.text, 4321);
        EXPECT_EQ(storage.ss_family, c.family);
        kstring text;
        uint16_t port = 0;
        GetAddressPort(storage, &text, &port);
        EXPECT_EQ(text, c.back);
        EXPECT_EQ(port, 4321);
        EXPECT_EQ(reinterpret_cast<const sockaddr_in*>(&storage)->sin_port, htons(4321));
        if (c.family == AF_INET6) {
            EXPECT_EQ(reinterpret_cast<const sockaddr_in6*>(&storage)->sin6_scope_id, c.scope);
        }
    }
    const sockaddr_in four = GetSocketAddress(kstring("192.168.1.20"), 80);
    EXPECT_EQ(GetSocketAddress(four), "192.168.1.20");
}

TEST(KSocketAddress, UnresolvableTextIsAnInvalidAddress) {
    for (const char* text : {"10.0.0.300", "no-such-host.invalid"}) {
        SCOPED_TRACE(text);
        try {
            GetSocketAddress2(text, 1);
            ADD_FAILURE() << "resolved";
        } catch (const KSocketException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Socket error: Invalid address - ", 0), 0u)
                << e.what();
        }
    }
}

TEST(KSocketAddress, AddressKinds) {
    struct Case {
        const char* text;
        bool ipv4;
        bool ipv6;
    };
    const Case cases[] = {
        {"10.1.2.3", true, false},         {"0.0.0.0", false, false},
        {"255.255.255.255", false, false}, {"::1", false, true},
        {"fe80::1%eth0", false, true},     {"localhost", false, false},
        {"10.0.0.300", false, false},      {"", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(net::IsIPAddress(c.text), c.ipv4);
        EXPECT_EQ(net::IsIPv6Address(c.text), c.ipv6);
    }
}

// A raise site compiled from an absolute path names its file from the
// repository's root in every form: log lines never carry the build tree.
TEST(KSocketException, RaiseSitesAreNamedFromTheRepositoryRoot) {
    const std::string absolute = VX9_TEST_SOURCE_DIR "/KSocketAddressTest.cpp";
    const char* file = absolute.c_str();
    const std::string named = "(ROzozi/DQ7/Basics/tests/KSocketAddressTest.cpp:3)";
    const std::string texts[] = {
        KSocketException(1, file, 3).what(),
        KSocketException::WithSocket("Send failed", 1, {file, 3}).what(),
        KSocketClosedException(1, file, 3).what(),
        KSocketTimeoutException(1, 10, file, 3).what(),
    };
    for (const std::string& text : texts) {
        EXPECT_NE(text.find(named), std::string::npos) << text;
        EXPECT_EQ(text.find(VX9_TEST_SOURCE_DIR), std::string::npos) << text;
    }
}

TEST(KSocketException, MessageForms) {
    errno = EBADF;
    KSocketException bySocket(-1, "KTcpSocket.cpp", 12);
    EXPECT_STREQ(
        bySocket.what(),
        "Socket error: Socket=FFFFFFFF - Bad file descriptor (errno=9) (KTcpSocket.cpp:12)");
    EXPECT_EQ(bySocket.GetLine(), 12);

    errno = ECONNREFUSED;
    KSocketException byText(kstring("Invalid address"));
    EXPECT_STREQ(byText.what(), "Socket error: Invalid address - Connection refused (errno=111)");

    errno = EINVAL;
    auto both = KSocketException::WithSocket("Invalid handle", 0x2a, {"f.cpp", 7});
    EXPECT_STREQ(both.what(),
                 "Socket error: Invalid handle - Socket=0000002A - Invalid argument (errno=22) "
                 "(f.cpp:7)");

    KSocketClosedException closed(5, "g.cpp", 9);
    EXPECT_STREQ(closed.what(),
                 "Socket finished, no more data to receive: Socket=00000005 - (g.cpp:9)");
    const KSocketException& asBase = closed;
    EXPECT_NE(dynamic_cast<const KSocketClosedException*>(&asBase), nullptr);
}

TEST(KSocketAddress, BlockingModeFollowsTheRequest) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    SetSocketBlockingMode(pair[0], false);
    EXPECT_TRUE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    SetSocketBlockingMode(pair[0], true);
    EXPECT_FALSE(fcntl(pair[0], F_GETFL) & O_NONBLOCK);
    close(pair[0]);
    close(pair[1]);
    try {
        SetSocketBlockingMode(pair[0], true);
        ADD_FAILURE() << "no failure on a closed descriptor";
    } catch (const KSocketException& e) {
        EXPECT_NE(std::string(e.what()).find("Failed to get socket flags - Socket="),
                  std::string::npos)
            << e.what();
    }
}
