// Requests cut and joined on stream connections (TCP, TLS) and WebSocket
// messages cut in fragments, by an independent python3 peer
// (tests/sip/stream_peer.py): each is answered once and whole, whatever the
// reads, records and frames carried; a message above the size limit closes
// the connection.
#include <gtest/gtest.h>

#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KTransportTestKit.h"

namespace sipkit {
namespace {

using namespace test;

constexpr uint8_t SSC_OPTIONS_IN = kOptions + kIn;

KSecureConfigEntry Entry(uint16_t port) {
    KSecureConfigEntry e;
    e.nai = 0, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1;
    e.port = port;
    e.caFile = Certificates().Path("ca.pem");
    e.certFile = Certificates().Path("local.pem");
    e.keyFile = Certificates().Path("local.key");
    return e;
}

TEST(KSipStreamFraming, CutAndJoinedRequestsAreAnsweredOnceAndWholeOnEveryStream) {
    ASSERT_TRUE(Certificates().made);
    KScriptedSipApplication app;
    ASSERT_TRUE(app.Started());
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0)})), kResultDone);
    const uint16_t wsPort = FreePort();
    ASSERT_EQ(app.PushConfig(kEntityWebSocket, EncodeSecureConfig({Entry(wsPort)})), kResultDone);
    app.SetScript([](const KEvent& e) {
        if (e.code == SSC_OPTIONS_IN)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
    });
    const std::vector<std::string> stream{"cut-headers 200",   "cut-body 200",     "two-in-one 200 200",
                                          "big 200 vias=1000", "long-length none", "oversize closed"};
    std::vector<std::string> webSocket = stream;
    webSocket[4] = "long-length 400";  // one message, whole: its body is all there is
    struct Case {
        const char* transport;
        std::string arguments;
        const std::vector<std::string>& lines;
    };
    for (const Case& c :
         {Case{"TCP", "tcp " + std::to_string(KScriptedSipApplication::LocalPort('T')), stream},
          Case{"TLS", "tls " + std::to_string(KScriptedSipApplication::LocalPort('L')) + " " + Certificates().Path("ca.pem"),
               stream},
          Case{"WebSocket", "ws " + std::to_string(wsPort), webSocket}}) {
        SCOPED_TRACE(c.transport);
        KPeerProcess peer(Python("stream_peer.py " + c.arguments));
        EXPECT_EQ(peer.Join(), c.lines);
    }
}

}  // namespace
}  // namespace sipkit
