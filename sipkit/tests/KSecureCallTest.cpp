// A call placed to the kit over TLS and over WebSocket by an independent
// python3 user agent (tests/sip/sip_ua.py: ssl, websockets).
#include <gtest/gtest.h>

#include <csignal>

#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KTransportTestKit.h"

namespace sipkit {
namespace {

using namespace test;

// Runs a kit application in the test process against separate python3 processes and checks both
// the events the application gets and what the far end printed. In the first test the far end
// calls and a script answers from inside the event callback; in the other two the kit sends the
// request itself. The kit's TLS or WebSocket configuration must be accepted before a port is
// handed to a peer or a request is sent. Each wait after the first contact is tied to a session
// id, because one application serves all the cases of a test.
constexpr uint8_t SSC_INVITE_IN = kInvite + kIn, SSC_ACK_IN = kAck + kIn;
constexpr uint8_t SSC_CLOSE_SESSION_IN = 242;

KSecureConfigEntry Entry(uint16_t port, uint16_t securePort) {
    KSecureConfigEntry e;
    e.nai = 0, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1;
    e.port = port, e.securePort = securePort;
    e.caFile = Certificates().Path("ca.pem");
    e.certFile = Certificates().Path("local.pem");
    e.keyFile = Certificates().Path("local.key");
    return e;
}

TEST(KSecureCall, IncomingCallOverTlsAndWebSocketIsAnsweredAndHungUp) {
    if (!HavePeer())
        GTEST_SKIP() << "python3 websockets is not installed";
    ASSERT_TRUE(Certificates().made);
    KScriptedSipApplication app;
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0, 0)})), kResultDone);
    // The WebSocket port is picked here because the peer needs it on its command line; the TLS
    // port is instead asked of the kit once its configuration is in.
    const uint16_t wsPort = FreePort();
    ASSERT_EQ(app.PushConfig(kEntityWebSocket, EncodeSecureConfig({Entry(wsPort, 0)})), kResultDone);
    // The script is in place before a peer starts, so the first INVITE already finds it. Answers
    // go to e.ces, the session the event came from.
    app.SetScript([](const KEvent& e) {
        if (e.code == SSC_INVITE_IN)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
        if (e.code == SSC_CLOSE_SESSION_IN)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
    });
    struct Case {
        const char* what;
        std::string arguments;
    };
    // LocalPort('L') is evaluated as this list is built, so the loop has to stay below the TLS
    // configuration.
    for (const Case& c : {Case{"TLS", "tls " + std::to_string(KScriptedSipApplication::LocalPort('L')) + " " +
                                          Certificates().Path("ca.pem")},
                          Case{"WebSocket", "ws " + std::to_string(wsPort)}}) {
        SCOPED_TRACE(c.what);
        KPeerProcess ua(Python("sip_ua.py " + c.arguments));
        // The kit chooses the id of an incoming session, so it is read from this event and the
        // waits below accept only that session.
        const KEvent invite = app.WaitFor(SSC_INVITE_IN);
        ASSERT_EQ(invite.code, SSC_INVITE_IN);
        EXPECT_EQ(app.WaitFor(SSC_ACK_IN, invite.ces).code, SSC_ACK_IN);
        // A CANCEL reaches the application with this same event code, so the method is what proves
        // that the caller hung up an answered call.
        EXPECT_EQ(app.WaitFor(SSC_CLOSE_SESSION_IN, invite.ces).CSeqMethod(), "BYE");
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, invite.ces).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(ua.Join(), (std::vector<std::string>{"INVITE 200", "BYE 200"}));
    }
}

TEST(KSecureCall, OwnRequestOverWebSocketNeedsAServerThatNamesTheDomain) {
    if (!HavePeer())
        GTEST_SKIP() << "python3 websockets is not installed";
    ASSERT_TRUE(Certificates().made);
    KScriptedSipApplication app;
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.PushConfig(kEntityWebSocket, EncodeSecureConfig({Entry(FreePort(), FreePort())})), kResultDone);
    constexpr uint8_t SSC_OPTIONS_CO = kOptions + kCo;
    struct Case {
        const char* transport;
        const char* domain;
        int error;  // 0: answered 200
    };
    // Incremented before each request, so no request can be satisfied by another's events: ws uses
    // 31 and 32, wss to localhost 33 and 34, and the refused case 35.
    uint16_t connid = 30;
    // Plain ws shows no certificate, so a foreign domain does not matter there. Over wss the same
    // local.pem is accepted for localhost and refused for other.example, which leaves the domain
    // as the only difference between the last two cases.
    for (const Case& c : {Case{"ws", "other.example", 0}, Case{"wss", "localhost", 0},
                          Case{"wss", "other.example", 63}}) {
        SCOPED_TRACE(std::string(c.transport) + " " + c.domain);
        const bool secure = std::string(c.transport) == "wss";
        const uint16_t port = FreePort();
        KPeerProcess server(Python("ws_peer.py server " + std::to_string(port) +
                                   (secure ? " " + Certificates().Path("local.pem") + " " + Certificates().Path("local.key")
                                           : "")));
        // The request must not go out before the server listens, or the connection could be
        // refused for a reason the test is not about.
        const std::string listening = server.WaitLine("listening ");
        ASSERT_FALSE(listening.empty());
        const auto options = [&](uint16_t id) {
            KScriptedSipApplication::Send(id, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
                // The Request-URI carries the domain under test while SEND_TO carries the real
                // address, so other.example never has to resolve.
                KScriptedSipApplication::RequestUri(h, c.domain, port, std::string("transport=") + c.transport);
                ssc_header* sendTo = ssc_alloc_header_id(h, SSC_H_SEND_TO, 1);
                sendTo->uri.host = "127.0.0.1";
                sendTo->uri.port = port;
            });
        };
        options(++connid);
        if (c.error) {
            const KEvent error = app.WaitFor(SSC_ERROR_IN, connid);
            ASSERT_GE(error.payload.size(), 3u);
            // The error is 16 bits, low byte first, after one leading byte: 63 arrives as 0x3F,
            // 0x00. The size check above keeps the read of byte 2 in range.
            EXPECT_EQ(error.payload[1] | error.payload[2] << 8, c.error) << "SIP_ERR_INVALID_WEBSOCKET_SERV_CERTIF";
            EXPECT_EQ(server.Join().size(), 2u) << "the server heard no request";
            continue;
        }
        EXPECT_EQ(app.WaitFor(SSC_OPTIONS_CO, connid).Status(), 200);
        options(++connid);  // to the same address and port: the same connection
        EXPECT_EQ(app.WaitFor(SSC_OPTIONS_CO, connid).Status(), 200);
        // Ten characters are the length of "listening ", so "listening 4711" yields process id
        // 4711. This server prints its id there, having been given its port.
        kill(pid_t(std::stoi(listening.substr(10))), SIGTERM);  // the kit keeps the connection
        const std::vector<std::string> lines = server.Join();
        // Two requests were answered, so a second upgrade line would mean that the kit had opened
        // a new connection for the second one.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "path /ws protocol sip"), 1);
    }
}

}  // namespace
}  // namespace sipkit

namespace sipkit {
namespace {

// A call over TLS to 127.0.0.1: the server's certificate must name the
// address as an iPAddress alternative name (RFC 5922 7.2); one that names
// localhost and 127.0.0.1 is taken, one that names only another address
// (its common name 127.0.0.1 does not count beside it) is refused with 51.
TEST(KSecureCall, ACallToATlsAddressNeedsACertificateNamingTheAddress) {
    ASSERT_TRUE(Certificates().made);
    KScriptedSipApplication app;
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0, 0)})), kResultDone);
    struct Case {
        const char* cert;
        int error;  // 0: the far end's answer comes
    };
    uint16_t connid = 40;
    // Only the server's certificate differs between the two cases; address, transport and request
    // are the same, so error 51 can be put down to the certificate.
    for (const Case& c : {Case{"local", 0}, Case{"ipother", 51}}) {
        SCOPED_TRACE(c.cert);
        KPeerProcess server(Python(std::string("far_end.py tls answer busy ") + Certificates().Path(std::string(c.cert) + ".pem") +
                                   " " + Certificates().Path(std::string(c.cert) + ".key")));
        const std::string listening = server.WaitLine("listening ");
        ASSERT_FALSE(listening.empty());
        // stoi stops at the space after the port: "listening 40123 977" gives port 40123 here, and
        // the text after the last space gives process id 977 for the kill below.
        const uint16_t port = uint16_t(std::stoi(listening.substr(10)));
        KScriptedSipApplication::Send(++connid, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            // There is no SEND_TO here: the host in the URI is both where the request goes and the
            // name the certificate has to carry.
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", port, "transport=tls");
        });
        if (c.error) {
            const KEvent error = app.WaitFor(SSC_ERROR_IN, connid);
            ASSERT_GE(error.payload.size(), 3u);
            EXPECT_EQ(error.payload[1] | error.payload[2] << 8, c.error) << "SIP_ERR_INVALID_SSL_SERV_CERTIF";
        } else {
            // The 503 is the far end's "busy" answer. It can only arrive over a finished TLS
            // handshake, so a refusal of the call still proves the certificate was accepted.
            EXPECT_EQ(app.WaitFor(kInvite + kCo, connid).Status(), 503);
        }
        // Answered or refused by the certificate check, the session must be reported closed
        // without the application asking for it.
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, connid).code, SSC_CALL_CLOSED_IN);
        kill(pid_t(std::stoi(listening.substr(listening.rfind(' ') + 1))), SIGTERM);
        server.Join();
    }
}

}  // namespace
}  // namespace sipkit
