// The lifetime of connections that peers open to the kit's TCP listener,
// on the virtual clock: traffic and waiting transactions keep one, a
// connection idle and unused for the idle time is closed.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "ROzozi/KClock.h"
#include "sipkit/KSipIdleLinks.h"
#include "sipkit/tests/KTransportTestKit.h"

#include <openssl/ssl.h>

using namespace sipkit;
using namespace sipkit::test;

namespace {

// A peer's TCP connection to the kit, written and read by hand.
struct KTcpPeer {
    explicit KTcpPeer(uint16_t port) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        connected = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
        localPort = ntohs(local.sin_port);
    }
    ~KTcpPeer() { close(fd); }
    void Send(const std::string& text) const { (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL); }
    // The next message the kit sent (headers only: the kit's answers here
    // have no body), "" when the connection closed or nothing came in 5 s.
    std::string Next() {
        while (input.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{fd, POLLIN, 0};
            char chunk[4096];
            const ssize_t n = poll(&ready, 1, 5000) == 1 ? recv(fd, chunk, sizeof chunk, 0) : -1;
            if (n <= 0)
                return "";
            input.append(chunk, size_t(n));
        }
        const size_t end = input.find("\r\n\r\n") + 4;
        const std::string message = input.substr(0, end);
        input.erase(0, end);
        return message;
    }
    // True once the kit closed the connection (within 5 s).
    bool Closed() const {
        pollfd ready{fd, POLLIN, 0};
        char byte;
        return poll(&ready, 1, 5000) == 1 && recv(fd, &byte, 1, 0) == 0;
    }
    std::string Request(const std::string& method, int n, const std::string& transport = "TCP") const {
        return method + " sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/" + transport + " 127.0.0.1:" +
               std::to_string(localPort) + ";branch=z9hG4bKidle" + std::to_string(n) +
               "\r\nFrom: <sip:a@127.0.0.1>;tag=" + std::to_string(n) +
               "\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: idle" + std::to_string(n) + "\r\nCSeq: 1 " +
               method + "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }

    int fd = -1;
    bool connected = false;
    uint16_t localPort = 0;
    std::string input;
};

class KIdleConnections : public ::testing::Test {
protected:
    void SetUp() override {
        rozozi::KClock::Install(&clock);
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    }
    void TearDown() override { rozozi::KClock::Install(nullptr); }
    // A request the kit answers at once (501, unknown method): the answer
    // shows the connection open and everything before it taken.
    void Answered(KTcpPeer& peer, int n) {
        peer.Send(peer.Request("FOO", n));
        const std::string answer = peer.Next();
        ASSERT_EQ(answer.rfind("SIP/2.0 501 ", 0), 0u) << "request " << n << ": " << answer;
    }
    rozozi::KVirtualClock clock;
    KScriptedSipApplication app;
};

TEST_F(KIdleConnections, TrafficKeepsAConnectionThatIsClosedOnceIdle) {
    KTcpPeer peer(KScriptedSipApplication::LocalPort('T'));
    ASSERT_TRUE(peer.connected);
    Answered(peer, 1);
    clock.Advance(kIdleConnectionMs - 1);
    Answered(peer, 2);
    clock.Advance(1);  // the first check: 1 ms since the last traffic
    Answered(peer, 3);
    clock.Advance(kIdleConnectionMs);
    EXPECT_TRUE(peer.Closed());
}

TEST_F(KIdleConnections, AWaitingTransactionKeepsAnIdleConnection) {
    KTcpPeer peer(KScriptedSipApplication::LocalPort('T'));
    ASSERT_TRUE(peer.connected);
    peer.Send(peer.Request("INVITE", 1));
    const KEvent invite = app.WaitFor(kInvite + 160);
    ASSERT_EQ(invite.code, kInvite + 160);
    clock.Advance(kIdleConnectionMs);  // the INVITE waits for its answer
    KScriptedSipApplication::Send(invite.ces, SSC_M_ID_INVITE_CO,
                                  [](ssc_handle* h) { KScriptedSipApplication::Status(h, 486); });
    std::string answer;
    while ((answer = peer.Next()).rfind("SIP/2.0 1", 0) == 0) {
    }
    ASSERT_EQ(answer.rfind("SIP/2.0 486 ", 0), 0u) << answer;
    std::string ack = peer.Request("ACK", 1);
    ack.replace(ack.find("To: "), ack.find("\r\n", ack.find("To: ")) - ack.find("To: "),
                "To: " + HeaderOf(answer, "To"));
    peer.Send(ack);
    Answered(peer, 2);  // after the ACK: nothing waits on the connection
    clock.Advance(kIdleConnectionMs);
    EXPECT_TRUE(peer.Closed());
}

// The same over TLS: the kit releases the connection with a TLS shutdown.
TEST_F(KIdleConnections, AnIdleTlsConnectionIsReleased) {
    ASSERT_TRUE(Certificates().made);
    KSecureConfigEntry entry;
    entry.isIpv4 = 1, entry.ipv4[0] = 127, entry.ipv4[3] = 1;
    entry.caFile = Certificates().Path("ca.pem");
    entry.certFile = Certificates().Path("local.pem");
    entry.keyFile = Certificates().Path("local.key");
    ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({entry})), kResultDone);
    KTcpPeer tcp(KScriptedSipApplication::LocalPort('L'));
    ASSERT_TRUE(tcp.connected);
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = SSL_new(context);
    SSL_set_fd(tls, tcp.fd);
    ASSERT_EQ(SSL_connect(tls), 1);
    // What the kit sent next: "closed" once it shut the connection down,
    // "" when nothing came in 5 s.
    auto next = [&] {
        std::string input;
        while (input.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{tcp.fd, POLLIN, 0};
            if (!SSL_pending(tls) && poll(&ready, 1, 5000) != 1)
                return std::string();
            char chunk[4096];
            const int n = SSL_read(tls, chunk, sizeof chunk);
            if (n <= 0)
                return std::string("closed");
            input.append(chunk, size_t(n));
        }
        return input;
    };
    const std::string request = tcp.Request("FOO", 1, "TLS");
    ASSERT_EQ(SSL_write(tls, request.data(), int(request.size())), int(request.size()));
    const std::string answer = next();
    EXPECT_EQ(answer.rfind("SIP/2.0 501 ", 0), 0u) << answer;
    clock.Advance(kIdleConnectionMs);
    EXPECT_EQ(next(), "closed");
    SSL_free(tls);
    SSL_CTX_free(context);
}

}  // namespace
