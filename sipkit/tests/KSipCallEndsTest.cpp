// How a call ends whatever the far end does, over every transport: an
// independent far end in a process of its own (tests/sip/far_end.py) plays
// each behaviour over UDP, TCP, TLS and WebSocket, and every row must end
// with the application's events and the session closed within its RFC 3261
// bound on the virtual clock, the same on every transport.
#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

#include "ROzozi/KClock.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KTransportTestKit.h"

namespace sipkit {
namespace {

using namespace test;

constexpr uint8_t SSC_INVITE_IN = kInvite + kIn, SSC_INVITE_CO = kInvite + kCo;
constexpr uint8_t SSC_CLOSE_SESSION_IN = 242;

KSecureConfigEntry Entry(uint16_t port) {
    KSecureConfigEntry e;
    e.nai = 0, e.isIpv4 = 1, e.ipv4[0] = 127, e.ipv4[3] = 1;
    e.port = port;
    e.caFile = Certificates().Path("ca.pem");
    e.certFile = Certificates().Path("local.pem");
    e.keyFile = Certificates().Path("local.key");
    return e;
}

// An event the application must get: its code and, for answers, the status
// (-1: any).
struct KExpected {
    uint8_t code;
    int status = -1;
};

struct KRow {
    const char* behaviour;
    bool incoming;           // the far end calls
    const char* trigger;     // the far end's line after which the clock runs
    uint32_t advanceMs;      // how far (the RFC bound); 0: not at all
    std::vector<KExpected> events;
    std::vector<std::string> farEndSaw;  // lines the far end printed, among others
};

const uint32_t k64T1 = 32000;

const KRow kRows[] = {
    // The kit calls.
    {"silent", false, "got INVITE", k64T1,  // Timer B
     {{SSC_INVITE_CO, 0}, {SSC_ERROR_IN}}, {}},
    {"ring-silent", false, "got CANCEL", k64T1,  // RFC 3261 9.1: 64*T1 after the CANCEL
     {{SSC_INVITE_CO, 180}, {SSC_INVITE_CO, 0}, {SSC_ERROR_IN}}, {}},
    {"busy", false, "got ACK", 0, {{SSC_INVITE_CO, 503}}, {"got ACK"}},
    {"bye-before-ack", false, "got 200 BYE", 0,  // RFC 3261 13.2.2.4: the 2xx gets its ACK all the same
     {{SSC_INVITE_CO, 200}, {SSC_CLOSE_SESSION_IN}}, {"got ACK", "got 200 BYE"}},
    {"cancel-crossing", false, "got BYE", 0,  // the 200 crossed the CANCEL: ACK, then BYE
     {{SSC_INVITE_CO, 180}, {SSC_INVITE_CO, 200}}, {"got CANCEL", "got ACK", "got BYE"}},
    // The far end calls.
    {"no-ack", true, "got 200 INVITE", k64T1,  // RFC 3261 13.3.1.4
     {{SSC_INVITE_IN}, {SSC_ERROR_IN}}, {"got BYE"}},
    {"bye-not-ack", true, "got 200 BYE", 0, {{SSC_INVITE_IN}, {SSC_CLOSE_SESSION_IN}}, {"got 200 BYE"}},
    {"cancel-at-once", true, "got 487 INVITE", 0, {{SSC_INVITE_IN}, {SSC_CLOSE_SESSION_IN}},
     {"got 200 CANCEL", "got 487 INVITE"}},
};

struct KTransport {
    const char* name;   // far_end.py's
    const char* param;  // the Request-URI's transport parameter
};
// What gtest prints for a case goes into the names ctest reruns by.
void PrintTo(const KTransport& t, std::ostream* os) { *os << t.name; }
const KTransport kTransports[] = {{"udp", ""}, {"tcp", "transport=tcp"}, {"tls", "transport=tls"}, {"ws", "transport=ws"}};

class KSipCallEnds : public ::testing::TestWithParam<KTransport> {
protected:
    void SetUp() override { rozozi::KClock::Install(&clock); }
    void TearDown() override { rozozi::KClock::Install(nullptr); }
    rozozi::KVirtualClock clock;
};

// The event of that code (and status), the ones before it of the same code skipped.
bool Reaches(KScriptedSipApplication& app, const KExpected& e) {
    for (;;) {
        const KEvent got = app.WaitFor(e.code);
        if (got.code == 0)
            return false;
        if (e.status < 0 || got.Status() == e.status)
            return true;
    }
}

TEST_P(KSipCallEnds, EveryFarEndBehaviourEndsTheCallWithinItsBound) {
    ASSERT_TRUE(Certificates().made);
    const KTransport& t = GetParam();
    {
        for (const KRow& row : kRows) {
            SCOPED_TRACE(std::string(t.name) + " " + row.behaviour);
            KScriptedSipApplication app;
            ASSERT_TRUE(app.Started());
            ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
            ASSERT_EQ(app.PushConfig(kEntitySsl, EncodeSecureConfig({Entry(0)})), kResultDone);
            const uint16_t wsPort = FreePort();
            ASSERT_EQ(app.PushConfig(kEntityWebSocket, EncodeSecureConfig({Entry(wsPort)})), kResultDone);
            const std::string behaviour = row.behaviour;
            app.SetScript([behaviour](const KEvent& e) {
                const bool closeOnRinging = behaviour == "ring-silent" || behaviour == "cancel-crossing";
                if (e.code == SSC_INVITE_IN && behaviour != "cancel-at-once")
                    KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                                  [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
                if (e.code == SSC_INVITE_CO && e.Status() == 180 && closeOnRinging)
                    KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION);
                if (e.code == SSC_INVITE_CO && e.Status() == 200 && behaviour != "bye-before-ack")
                    KScriptedSipApplication::Send(e.ces, SSC_M_ID_ACK);
                if (e.code == SSC_CLOSE_SESSION_IN) {
                    KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
                    // An application's ACK that comes only after the far end's BYE.
                    if (behaviour == "bye-before-ack")
                        KScriptedSipApplication::Send(e.ces, SSC_M_ID_ACK);
                }
            });
            const std::string certificate = " " + Certificates().Path("local.pem") + " " + Certificates().Path("local.key");
            std::string command = std::string("far_end.py ") + t.name + (row.incoming ? " call " : " answer ") + behaviour;
            if (row.incoming) {
                const std::string name = t.name;
                const uint16_t port = name == "ws" ? wsPort
                                                   : KScriptedSipApplication::LocalPort(name == "udp" ? 'U' : name == "tcp" ? 'T' : 'L');
                command += " " + std::to_string(port) + (name == "tls" ? " " + Certificates().Path("ca.pem") : "");
            } else if (std::string(t.name) == "tls") {
                command += certificate;
            }
            KPeerProcess farEnd(Python(command));
            const std::string started = farEnd.WaitLine(row.incoming ? "calling " : "listening ");
            ASSERT_FALSE(started.empty()) << "the far end did not start";
            const uint16_t farPort = uint16_t(std::stoi(started.substr(started.find(' ') + 1)));
            const pid_t pid = pid_t(std::stoi(started.substr(started.rfind(' ') + 1)));
            const uint16_t connid = 3;
            if (!row.incoming)
                KScriptedSipApplication::Send(connid, SSC_M_ID_INVITE, [&](ssc_handle* h) {
                    // TLS: the certificate names localhost; the request goes to its address.
                    KScriptedSipApplication::RequestUri(h, std::string(t.name) == "tls" ? "localhost" : "127.0.0.1",
                                                        farPort, t.param);
                    ssc_header* sendTo = ssc_alloc_header_id(h, SSC_H_SEND_TO, 1);
                    sendTo->uri.host = "127.0.0.1";
                    sendTo->uri.port = farPort;
                });
            EXPECT_EQ(farEnd.WaitLine(row.trigger), row.trigger);
            if (row.advanceMs)
                clock.Advance(row.advanceMs);
            for (const KExpected& e : row.events)
                EXPECT_TRUE(Reaches(app, e)) << "event " << int(e.code) << " status " << e.status;
            EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN).code, SSC_CALL_CLOSED_IN) << "the session did not end";
            for (const std::string& line : row.farEndSaw)
                EXPECT_EQ(farEnd.WaitLine(line), line);
            kill(pid, SIGTERM);
            farEnd.Join();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OverEveryTransport, KSipCallEnds, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<KTransport>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sipkit
