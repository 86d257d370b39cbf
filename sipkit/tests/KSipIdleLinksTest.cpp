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

namespace {

// A call a peer places over its TCP or TLS connection to the kit.
class KDialogConnections : public KIdleConnections, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        KIdleConnections::SetUp();
        tls = GetParam();
        if (!tls)
            return;
        ASSERT_TRUE(Certificates().made);
        KSecureConfigEntry entry;
        entry.isIpv4 = 1, entry.ipv4[0] = 127, entry.ipv4[3] = 1;
        entry.caFile = Certificates().Path("ca.pem");
        entry.certFile = Certificates().Path("local.pem");
        entry.keyFile = Certificates().Path("local.key");
        ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({entry})), kResultDone);
    }
    void TearDown() override {
        if (ssl)
            SSL_free(ssl);
        if (context)
            SSL_CTX_free(context);
        KIdleConnections::TearDown();
    }
    void Connect() {
        peer = std::make_unique<KTcpPeer>(KScriptedSipApplication::LocalPort(tls ? 'L' : 'T'));
        ASSERT_TRUE(peer->connected);
        if (!tls)
            return;
        if (!context)
            context = SSL_CTX_new(TLS_client_method());
        ssl = SSL_new(context);
        SSL_set_fd(ssl, peer->fd);
        ASSERT_EQ(SSL_connect(ssl), 1);
    }
    void Send(const std::string& text) {
        if (ssl)
            SSL_write(ssl, text.data(), int(text.size()));
        else
            peer->Send(text);
    }
    // The next message (headers only), "" when the connection closed or
    // nothing came in 5 s.
    std::string Next() {
        if (!ssl)
            return peer->Next();
        while (input.find("\r\n\r\n") == std::string::npos) {
            pollfd ready{peer->fd, POLLIN, 0};
            if (!SSL_pending(ssl) && poll(&ready, 1, 5000) != 1)
                return "";
            char chunk[4096];
            const int n = SSL_read(ssl, chunk, sizeof chunk);
            if (n <= 0)
                return "";
            input.append(chunk, size_t(n));
        }
        const size_t end = input.find("\r\n\r\n") + 4;
        const std::string message = input.substr(0, end);
        input.erase(0, end);
        return message;
    }
    // The next message that is not a repeat of the 2xx.
    std::string NextNew() {
        std::string m;
        while ((m = Next()).rfind("SIP/2.0 200 ", 0) == 0 && HeaderOf(m, "CSeq") == "1 INVITE") {
        }
        return m;
    }
    bool Closed() {
        if (!ssl)
            return peer->Closed();
        return Next().empty() && SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN;
    }
    // The peer's request in the call, with the To of the kit's answer.
    std::string InDialog(const std::string& method, int cseq, const std::string& to) {
        std::string text = peer->Request(method, 1, tls ? "TLS" : "TCP");
        text.replace(text.find("CSeq: 1 " + method), 8 + method.size(), "CSeq: " + std::to_string(cseq) + " " + method);
        text.replace(text.find("branch=z9hG4bKidle1"), 19, "branch=z9hG4bKcall" + std::to_string(cseq) + method);
        if (!to.empty())
            text.replace(text.find("To: "), text.find("\r\n", text.find("To: ")) - text.find("To: "), "To: " + to);
        return text;
    }
    // Places the call and acknowledges its 200: the kit's To.
    std::string Call(uint16_t contactPort) {
        Connect();
        std::string invite = InDialog("INVITE", 1, "");
        invite.insert(invite.find("Content-Length"), "Contact: <sip:a@127.0.0.1:" + std::to_string(contactPort) +
                                                          (tls ? ";transport=tls" : ";transport=tcp") + ">\r\n");
        Send(invite);
        std::string answer;
        while ((answer = Next()).rfind("SIP/2.0 1", 0) == 0) {
        }
        EXPECT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << answer;
        const std::string to = HeaderOf(answer, "To");
        Send(InDialog("ACK", 1, to));
        return to;
    }
    bool tls = false;
    std::unique_ptr<KTcpPeer> peer;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    std::string input;
};

// A call of 150 s without a request keeps its connection past the idle
// time, and ends over it by the BYE of either side; idle once the call is
// over, the connection is closed after the idle time.
TEST_P(KDialogConnections, ACallKeepsItsConnectionBeyondTheIdleTime) {
    app.SetScript([](const KEvent& e) {
        if (e.code == kInvite + 160)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
        if (e.code == 242)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
    });
    for (const bool peerHangsUp : {true, false}) {
        SCOPED_TRACE(peerHangsUp ? "BYE of the peer" : "BYE of the kit");
        const std::string to = Call(1);
        const KEvent ack = app.WaitFor(kAck + 160);
        ASSERT_EQ(ack.code, kAck + 160);
        clock.Advance(150000);
        if (peerHangsUp) {
            Send(InDialog("BYE", 2, to));
            EXPECT_EQ(NextNew().rfind("SIP/2.0 200 ", 0), 0u);
        } else {
            KScriptedSipApplication::Send(ack.ces, SSC_M_ID_CLOSE_SESSION);
            const std::string bye = NextNew();
            ASSERT_EQ(bye.rfind("BYE ", 0), 0u) << bye;
            std::string ok = "SIP/2.0 200 OK\r\n";
            for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
                ok += std::string(name) + ": " + HeaderOf(bye, name) + "\r\n";
            Send(ok + "Content-Length: 0\r\n\r\n");
        }
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, ack.ces).code, SSC_CALL_CLOSED_IN);
        clock.Advance(2 * kIdleConnectionMs);
        EXPECT_TRUE(Closed()) << "idle without a call";
        if (ssl)
            SSL_free(ssl), ssl = nullptr;
        input.clear();
    }
}

INSTANTIATE_TEST_SUITE_P(OverTcpAndTls, KDialogConnections, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Tls" : "Tcp"); });

// The peer closed the connection of its INVITE before the answer: the
// answer goes to the top Via's sent-by on a new connection (RFC 3261 18.2.2).
TEST_F(KIdleConnections, AnAnswerForAConnectionThatIsGoneOpensANewOne) {
    uint16_t listenPort = 0;
    const int listener = LoopbackSocket(listenPort);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    KTcpPeer caller(KScriptedSipApplication::LocalPort('T'));
    ASSERT_TRUE(caller.connected);
    std::string invite = caller.Request("INVITE", 1);
    invite.replace(invite.find("127.0.0.1:" + std::to_string(caller.localPort)),
                   10 + std::to_string(caller.localPort).size(), "127.0.0.1:" + std::to_string(listenPort));
    caller.Send(invite);
    const KEvent offered = app.WaitFor(kInvite + 160);
    ASSERT_EQ(offered.code, kInvite + 160);
    shutdown(caller.fd, SHUT_RDWR);
    KTcpPeer other(KScriptedSipApplication::LocalPort('T'));
    Answered(other, 9);  // the kit has seen the close
    KScriptedSipApplication::Send(offered.ces, SSC_M_ID_INVITE_CO,
                                  [](ssc_handle* h) { KScriptedSipApplication::Status(h, 486); });
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "no new connection to the sent-by";
    KTcpPeer reopened(0);
    close(reopened.fd);
    reopened.fd = accept(listener, nullptr, nullptr);
    const std::string answer = reopened.Next();
    EXPECT_EQ(answer.rfind("SIP/2.0 486 ", 0), 0u) << answer;
    close(listener);
}

// The peer closed the connection of its call: the kit's BYE goes to the
// peer's Contact on a new connection.
TEST_F(KIdleConnections, ARequestForAConnectionThatIsGoneOpensANewOne) {
    uint16_t listenPort = 0;
    const int listener = LoopbackSocket(listenPort);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(listen(listener, 1), 0);
    app.SetScript([](const KEvent& e) {
        if (e.code == kInvite + 160)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
    });
    KTcpPeer caller(KScriptedSipApplication::LocalPort('T'));
    ASSERT_TRUE(caller.connected);
    std::string invite = caller.Request("INVITE", 1);
    invite.insert(invite.find("Content-Length"),
                  "Contact: <sip:a@127.0.0.1:" + std::to_string(listenPort) + ";transport=tcp>\r\n");
    caller.Send(invite);
    std::string answer;
    while ((answer = caller.Next()).rfind("SIP/2.0 1", 0) == 0) {
    }
    ASSERT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << answer;
    std::string ack = caller.Request("ACK", 1);
    ack.replace(ack.find("To: "), ack.find("\r\n", ack.find("To: ")) - ack.find("To: "), "To: " + HeaderOf(answer, "To"));
    caller.Send(ack);
    const KEvent acked = app.WaitFor(kAck + 160);
    ASSERT_EQ(acked.code, kAck + 160);
    shutdown(caller.fd, SHUT_RDWR);
    // The kit has seen the close once a new connection of another peer
    // gets its answer (its id may be the closed one's).
    KTcpPeer other(KScriptedSipApplication::LocalPort('T'));
    Answered(other, 9);
    KScriptedSipApplication::Send(acked.ces, SSC_M_ID_CLOSE_SESSION);
    pollfd ready{listener, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "no new connection to the Contact";
    KTcpPeer reopened(0);
    close(reopened.fd);
    reopened.fd = accept(listener, nullptr, nullptr);
    const std::string bye = reopened.Next();
    EXPECT_EQ(bye.rfind("BYE sip:a@127.0.0.1:" + std::to_string(listenPort), 0), 0u) << bye;
    close(listener);
}

}  // namespace

namespace {

// A peer that fills the listener's connection count with connections it
// keeps alive does not lock out a second caller, nor a call in progress.
TEST_F(KIdleConnections, APeerHoldingEveryConnectionDoesNotLockOthersOut) {
    app.SetScript([](const KEvent& e) {
        if (e.code == kInvite + 160)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
        if (e.code == 242)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
    });
    const uint16_t kit = KScriptedSipApplication::LocalPort('T');
    // Places call n on the peer's connection and acknowledges its 200: the kit's To.
    const auto call = [](KTcpPeer& peer, int n) {
        peer.Send(peer.Request("INVITE", n));
        std::string answer;
        while ((answer = peer.Next()).rfind("SIP/2.0 1", 0) == 0) {
        }
        EXPECT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << "call " << n << ": " << answer;
        std::string ack = peer.Request("ACK", n);
        ack.replace(ack.find("To: "), ack.find("\r\n", ack.find("To: ")) - ack.find("To: "),
                    "To: " + HeaderOf(answer, "To"));
        peer.Send(ack);
        return HeaderOf(answer, "To");
    };
    KTcpPeer first(kit);
    const std::string to = call(first, 1);
    std::vector<std::unique_ptr<KTcpPeer>> flood;
    for (int i = 0; i < 130; ++i) {
        flood.push_back(std::make_unique<KTcpPeer>(kit));
        flood.back()->Send("\r\n\r\n");
        Answered(*flood.back(), 100 + i);  // taken, and kept alive
    }
    KTcpPeer second(kit);
    ASSERT_TRUE(second.connected);
    call(second, 2);
    // The call of the first caller kept its connection: its BYE is answered there.
    std::string bye = first.Request("BYE", 1);
    bye.replace(bye.find("To: "), bye.find("\r\n", bye.find("To: ")) - bye.find("To: "), "To: " + to);
    bye.replace(bye.find("CSeq: 1 BYE"), 11, "CSeq: 2 BYE");
    bye.replace(bye.find("branch=z9hG4bKidle1"), 19, "branch=z9hG4bKbye1");
    first.Send(bye);
    std::string answer;
    while ((answer = first.Next()).rfind("SIP/2.0 200 ", 0) == 0 && HeaderOf(answer, "CSeq") == "1 INVITE") {
    }
    EXPECT_EQ(answer.rfind("SIP/2.0 200 ", 0), 0u) << answer;
    EXPECT_EQ(HeaderOf(answer, "CSeq"), "2 BYE");
    EXPECT_TRUE(flood.front()->Closed()) << "the least recently used connection made room";
}

}  // namespace

namespace {

// RFC 3261 17.2.3: a request is a retransmission only with the branch, the
// sent-by and the method of the first; the same branch from another sender
// (over UDP, then TCP) is a request of its own and gets its own answer.
TEST_F(KIdleConnections, TheSameBranchFromTwoSendersGetsTwoAnswers) {
    app.SetScript([](const KEvent& e) {
        if (e.code == kOptions + 160)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
    });
    const auto options = [](const std::string& transport, uint16_t port, const std::string& callId) {
        const std::string me = "127.0.0.1:" + std::to_string(port);
        return "OPTIONS sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/" + transport + " " + me +
               ";branch=z9hG4bKsame1\r\nFrom: <sip:a@" + me + ">;tag=" + callId +
               "\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: " + callId +
               "\r\nCSeq: 1 OPTIONS\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    };
    KRawPeer udp;
    udp.SendTo(KScriptedSipApplication::LocalPort('U'), options("UDP", udp.port, "same-udp"));
    const std::string first = udp.Next();
    EXPECT_EQ(first.rfind("SIP/2.0 200 ", 0), 0u) << first;
    KTcpPeer tcp(KScriptedSipApplication::LocalPort('T'));
    ASSERT_TRUE(tcp.connected);
    tcp.Send(options("TCP", tcp.localPort, "same-tcp"));
    const std::string second = tcp.Next();
    EXPECT_EQ(second.rfind("SIP/2.0 200 ", 0), 0u) << second;
    EXPECT_EQ(HeaderOf(second, "Call-ID"), "same-tcp");
    EXPECT_EQ(udp.Next(200), "") << "the first sender got no second answer";
}

}  // namespace
