// The peer check against peers of other users on this host: a child process
// that takes another user's credentials and connects over the loopback
// address, a dual-stack listener and the host's own external address.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "ROzozi/DQ7/Basics/KPeerCheck.h"
#include "ROzozi/kstring.h"
#include "tests/support/KForeignPeer.h"
#include "tests/support/KTestEnvironment.h"

namespace {

using rozozi::KPeerCheck;
using rozozi::test::KForeignPeer;

// A listener on one address; Accept gives the next connection's descriptor.
class KListener {
public:
    explicit KListener(const std::string& address) {
        sockaddr_storage at{};
        socklen_t size;
        auto* v4 = reinterpret_cast<sockaddr_in*>(&at);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&at);
        if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            size = sizeof *v4;
        } else {
            inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr);
            v6->sin6_family = AF_INET6;
            size = sizeof *v6;
        }
        fd = socket(at.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (at.ss_family == AF_INET6) {
            const int dual = 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &dual, sizeof dual);
        }
        if (bind(fd, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd, 4) != 0)
            return;
        getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
        port = ntohs(at.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
    }
    ~KListener() { close(fd); }
    int Accept() {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, 20000) != 1)
            return -1;
        return accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    uint16_t port = 0;

private:
    int fd = -1;
};

// The first IPv4 address of an interface that is not the loopback one.
std::string ExternalAddress() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return "";
    std::string found;
    for (const ifaddrs* at = list; at && found.empty(); at = at->ifa_next) {
        if (!at->ifa_addr || at->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(at->ifa_addr)->sin_addr, text,
                  sizeof text);
        if (std::string(text).rfind("127.", 0) != 0)
            found = text;
    }
    freeifaddrs(list);
    return found;
}

// What the check says of a peer of the given user reaching the listener
// through the given address.
std::string RefusalOf(const KPeerCheck& check, uid_t uid, gid_t gid, const std::string& listen,
                      const std::string& connect, bool* local = nullptr) {
    KListener listener(listen);
    if (listener.port == 0)
        return "<no listener>";
    KForeignPeer peer(uid, gid, listener.port, "", connect);
    const int fd = listener.Accept();
    if (fd < 0)
        return "<no peer>";
    const std::string refusal = check.Refusal(fd);
    if (local)
        *local = KPeerCheck::IsLocalPeer(fd);
    close(fd);
    return refusal;
}

// What the check says of a peer that sent a line and closed its side before
// the check: its process is gone, what it sent is still there to read.
std::string RefusalAfterClose(const KPeerCheck& check, uid_t uid, gid_t gid) {
    KListener listener("127.0.0.1");
    if (listener.port == 0)
        return "<no listener>";
    KForeignPeer peer(uid, gid, listener.port, "CMD vx9.ResetLink.70000.0\n");
    const int fd = listener.Accept();
    if (fd < 0)
        return "<no peer>";
    peer.Release();
    if (!peer.Wait()) {
        close(fd);
        return "<peer did not end>";
    }
    // The peer's end of the connection is closed once its end of file is here.
    pollfd hangup{fd, POLLRDHUP, 0};
    if (poll(&hangup, 1, 20000) != 1) {
        close(fd);
        return "<no end of file>";
    }
    char sent[64];
    const bool readable = recv(fd, sent, sizeof sent, MSG_PEEK | MSG_DONTWAIT) > 0;
    const std::string refusal = check.Refusal(fd);
    close(fd);
    return readable ? refusal : "<nothing to read>";
}

class KPeerCheckTest : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "peers of other users need the administrator";
    }
};

TEST_F(KPeerCheckTest, APeerOfAnotherUserIsRefusedUnlessItsGroupIsAdmitted) {
    const KPeerCheck own;
    EXPECT_EQ(RefusalOf(own, KForeignPeer::kNobody, KForeignPeer::kNobody, "127.0.0.1",
                        "127.0.0.1"),
              "the local peer belongs to user 65534");
    const auto member = KForeignPeer::GroupMember();
    if (!member)
        GTEST_SKIP() << "no user of the user database has a group of its own";
    const KPeerCheck withGroup(geteuid(), true, member->second);
    EXPECT_EQ(RefusalOf(withGroup, member->first, member->second, "127.0.0.1", "127.0.0.1"), "");
    EXPECT_EQ(RefusalOf(withGroup, KForeignPeer::kNobody, KForeignPeer::kNobody, "127.0.0.1",
                        "127.0.0.1"),
              "the local peer belongs to user 65534");
    // Admission goes by the user database, not by what the peer's process
    // holds: nobody in the member's group is still nobody.
    EXPECT_EQ(RefusalOf(withGroup, KForeignPeer::kNobody, member->second, "127.0.0.1",
                        "127.0.0.1"),
              "the local peer belongs to user 65534");
    EXPECT_TRUE(KPeerCheck::IsMember(member->first, member->second));
    EXPECT_FALSE(KPeerCheck::IsMember(KForeignPeer::kNobody, member->second));
}

TEST_F(KPeerCheckTest, ALocalPeerThroughADualStackListenerOrAnOwnAddressIsStillLocal) {
    const KPeerCheck own;
    bool local = false;
    EXPECT_EQ(RefusalOf(own, KForeignPeer::kNobody, KForeignPeer::kNobody, "::", "127.0.0.1",
                        &local),
              "the local peer belongs to user 65534");
    EXPECT_TRUE(local);
    EXPECT_EQ(RefusalOf(own, KForeignPeer::kNobody, KForeignPeer::kNobody, "::", "::1"),
              "the local peer belongs to user 65534");
    const std::string external = ExternalAddress();
    if (external.empty())
        GTEST_SKIP() << "this host has no address but the loopback one";
    EXPECT_EQ(RefusalOf(own, KForeignPeer::kNobody, KForeignPeer::kNobody, "0.0.0.0", external,
                        &local),
              "the local peer belongs to user 65534");
    EXPECT_TRUE(local);
    EXPECT_EQ(RefusalOf(own, 0, 0, "0.0.0.0", external), "");
}

// A socket that its process closed lives on in the system's table without an
// owner (shown as the administrator): whoever closed first is still unknown.
TEST_F(KPeerCheckTest, APeerThatClosedBeforeTheCheckHasNoKnownOwner) {
    const KPeerCheck own;
    EXPECT_EQ(RefusalAfterClose(own, KForeignPeer::kNobody, KForeignPeer::kNobody),
              "the local peer's owner is unknown");
    EXPECT_EQ(RefusalAfterClose(own, 0, 0), "the local peer's owner is unknown");
    // While it holds its socket, the administrator's peer is served.
    EXPECT_EQ(RefusalOf(own, 0, 0, "127.0.0.1", "127.0.0.1"), "");
}

// The far end of a connection that its listener has not accepted yet has no
// process either: it is the listener's, as a client checking its server
// finds right after connecting.
TEST_F(KPeerCheckTest, AConnectionNotYetAcceptedBelongsToItsListener) {
    for (const char* address : {"127.0.0.1", "::"}) {
        SCOPED_TRACE(address);
        KListener listener(address);
        ASSERT_NE(listener.port, 0);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listener.port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        EXPECT_EQ(KPeerCheck::LocalPeerUser(fd), std::optional<uid_t>(geteuid()));
        EXPECT_EQ(KPeerCheck().Refusal(fd), "");
        close(fd);
    }
}

TEST(KPeerCheckSetting, AGroupIsNamedByNameOrNumberAndDefaultsToTheWorkDirectorysOwner) {
    rozozi::kstring problem;
    EXPECT_EQ(KPeerCheck::GroupOfSetting("4242", problem), gid_t(4242));
    EXPECT_EQ(KPeerCheck::GroupOfSetting("root", problem), gid_t(0));
    EXPECT_EQ(problem, "");
    EXPECT_EQ(KPeerCheck::GroupOfSetting("no-such-group-here", problem), std::nullopt);
    EXPECT_EQ(problem, "no group of this name");
    const std::string folder = rozozi::test::KTestEnvironment::Get().WorkDir();
    struct stat about {};
    ASSERT_EQ(stat(folder.c_str(), &about), 0);
    EXPECT_EQ(KPeerCheck::GroupOfSetting("", problem), about.st_gid);
    EXPECT_TRUE(KPeerCheck::IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(KPeerCheck::IsLoopbackAddress("::1"));
    EXPECT_TRUE(KPeerCheck::IsLoopbackAddress("::ffff:127.0.0.2"));
    EXPECT_FALSE(KPeerCheck::IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(KPeerCheck::IsLoopbackAddress("192.0.2.1"));
    EXPECT_FALSE(KPeerCheck::IsLoopbackAddress("localhost"));
}

}  // namespace
