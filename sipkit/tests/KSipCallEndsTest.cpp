// How a call ends whatever the far end does, over every transport: an
// independent far end in a process of its own plays each behaviour (sipp
// with a tests/sip scenario over UDP and TCP, tests/sip/far_end.py over TLS
// and WebSocket), and every row must end with the application's events and
// the session closed within its RFC 3261 bound on the virtual clock, the
// same on every transport.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <ostream>

#include "ROzozi/KClock.h"
#include "sipkit/KSipTransport.h"
#include "sipkit/tests/KScriptedSipApplication.h"
#include "sipkit/tests/KSippHarness.h"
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
    const char* behaviour;   // far_end.py's
    const char* scenario;    // sipp's
    bool incoming;           // the far end calls
    const char* trigger;     // what the kit sent before the clock runs, or null
    uint32_t advanceMs;      // how far (the RFC bound); 0: not at all
    std::vector<KExpected> events;
    std::vector<std::string> farEndSaw;  // lines far_end.py printed, among others
    bool sippEnds;                       // sipp's scenario ends by itself, with 0
};

const uint32_t k64T1 = 32000;

const KRow kRows[] = {
    // The kit calls.
    {"silent", "uas_silent.xml", false, "INVITE ", k64T1,  // Timer B
     {{SSC_INVITE_CO, 0}, {SSC_ERROR_IN}}, {}, false},
    {"ring-silent", "uas_ring_silent.xml", false, "CANCEL ", k64T1,  // RFC 3261 9.1: 64*T1 after the CANCEL
     {{SSC_INVITE_CO, 180}, {SSC_INVITE_CO, 0}, {SSC_ERROR_IN}}, {"got CANCEL"}, false},
    {"busy", "uas_503.xml", false, nullptr, 0, {{SSC_INVITE_CO, 503}}, {"got ACK"}, true},
    {"bye-before-ack", "uas_bye_before_ack.xml", false, nullptr, 0,  // RFC 3261 13.2.2.4: the 2xx gets its ACK all the same
     {{SSC_INVITE_CO, 200}, {SSC_CLOSE_SESSION_IN}}, {"got ACK", "got 200 BYE"}, true},
    {"cancel-crossing", "uas_cancel_crossing.xml", false, nullptr, 0,  // the 200 crossed the CANCEL: ACK, then BYE
     {{SSC_INVITE_CO, 180}, {SSC_INVITE_CO, 200}}, {"got CANCEL", "got ACK", "got BYE"}, true},
    // The far end calls.
    {"no-ack", "uac_no_ack.xml", true, "SIP/2.0 200 ", k64T1,  // RFC 3261 13.3.1.4
     {{SSC_INVITE_IN}, {SSC_ERROR_IN}}, {"got BYE"}, true},
    {"bye-not-ack", "uac_bye_not_ack.xml", true, nullptr, 0, {{SSC_INVITE_IN}, {SSC_CLOSE_SESSION_IN}},
     {"got 200 BYE"}, true},
    {"cancel-at-once", "uac_cancel_at_once.xml", true, nullptr, 0, {{SSC_INVITE_IN}, {SSC_CLOSE_SESSION_IN}},
     {"got 200 CANCEL", "got 487 INVITE"}, true},
};

// The first lines of what the SIP entity handed to the UDP/TCP, TLS and
// WebSocket entities, seen through the capture hook.
struct KSent {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> lines;

    static KSent& Get() {
        static KSent sent;
        return sent;
    }
    static int Hook(char, message* msg) {
        const bool ip = msg->code == IP_UDP_DATA_RQ || msg->code == IP_TCP_DATA_RQ;
        if (msg->from != kEntitySip || !(ip || ((msg->to == kEntitySsl || msg->to == kEntityWebSocket) &&
                                                msg->code == SSL_DATA_RQ)))
            return 0;
        const std::vector<uint8_t> payload = ReadPayload(msg);
        const size_t skip = ip && (msg->code == IP_UDP_DATA_RQ || msg->ces == kNoConnection) ? kAddressRecordSize : 0;
        if (payload.size() <= skip)
            return 0;
        const std::string text(payload.begin() + long(skip), payload.end());
        KSent& sent = Get();
        std::lock_guard<std::mutex> hold(sent.lock);
        sent.lines.push_back(text.substr(0, text.find("\r\n")));
        sent.changed.notify_all();
        return 0;
    }
    bool WaitFor(const std::string& head) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, kWait, [&] {
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
        });
    }
    void Clear() {
        std::lock_guard<std::mutex> hold(lock);
        lines.clear();
    }
};

struct KTransport {
    const char* name;   // far_end.py's
    const char* param;  // the Request-URI's transport parameter
    bool sipp;          // the far end is sipp (else far_end.py)
};
// What gtest prints for a case goes into the names ctest reruns by.
void PrintTo(const KTransport& t, std::ostream* os) { *os << t.name; }
const KTransport kTransports[] = {
    {"udp", "", true}, {"tcp", "transport=tcp", true}, {"tls", "transport=tls", false}, {"ws", "transport=ws", false}};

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
    if (t.sipp && !KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    {
        for (const KRow& row : kRows) {
            SCOPED_TRACE(std::string(t.name) + " " + row.behaviour);
            KSent::Get().Clear();
            KSipHooks hooks;
            hooks.capture = &KSent::Hook;
            KScriptedSipApplication app(hooks);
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
            const std::string name = t.name;
            const uint16_t kitPort = name == "ws" ? wsPort
                                                  : KScriptedSipApplication::LocalPort(name == "udp" ? 'U' : name == "tcp" ? 'T' : 'L');
            std::unique_ptr<KSipp> sipp;
            std::unique_ptr<KPeerProcess> farEnd;
            uint16_t farPort = 0;
            pid_t pid = -1;
            if (t.sipp) {
                std::vector<std::string> arguments{"-sf", KSipp::Scenario(row.scenario), "-m", "1", "-t",
                                                   name == "udp" ? "u1" : "t1"};
                if (row.incoming)
                    arguments.push_back("127.0.0.1:" + std::to_string(kitPort));
                sipp = std::make_unique<KSipp>(arguments);
                if (!row.incoming) {
                    ASSERT_TRUE(sipp->WaitBound(name == "tcp")) << "sipp's socket";
                }
                farPort = sipp->port;
            } else {
                std::string command = "far_end.py " + name + (row.incoming ? " call " : " answer ") + behaviour;
                if (row.incoming)
                    command += " " + std::to_string(kitPort) + (name == "tls" ? " " + Certificates().Path("ca.pem") : "");
                else if (name == "tls")
                    command += " " + Certificates().Path("local.pem") + " " + Certificates().Path("local.key");
                farEnd = std::make_unique<KPeerProcess>(Python(command));
                const std::string started = farEnd->WaitLine(row.incoming ? "calling " : "listening ");
                ASSERT_FALSE(started.empty()) << "the far end did not start";
                farPort = uint16_t(std::stoi(started.substr(started.find(' ') + 1)));
                pid = pid_t(std::stoi(started.substr(started.rfind(' ') + 1)));
            }
            const uint16_t connid = 3;
            if (!row.incoming)
                KScriptedSipApplication::Send(connid, SSC_M_ID_INVITE, [&](ssc_handle* h) {
                    // TLS: the certificate names localhost; the request goes to its address.
                    KScriptedSipApplication::RequestUri(h, name == "tls" ? "localhost" : "127.0.0.1", farPort, t.param);
                    ssc_header* sendTo = ssc_alloc_header_id(h, SSC_H_SEND_TO, 1);
                    sendTo->uri.host = "127.0.0.1";
                    sendTo->uri.port = farPort;
                });
            if (row.trigger) {
                EXPECT_TRUE(KSent::Get().WaitFor(row.trigger)) << "the kit sent no " << row.trigger;
            }
            if (row.advanceMs)
                clock.Advance(row.advanceMs);
            for (const KExpected& e : row.events)
                EXPECT_TRUE(Reaches(app, e)) << "event " << int(e.code) << " status " << e.status;
            EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN).code, SSC_CALL_CLOSED_IN) << "the session did not end";
            if (sipp && row.sippEnds) {
                EXPECT_EQ(sipp->Wait(), 0) << sipp->Messages();
            }
            if (farEnd) {
                for (const std::string& line : row.farEndSaw)
                    EXPECT_EQ(farEnd->WaitLine(line), line);
                kill(pid, SIGTERM);
                farEnd->Join();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OverEveryTransport, KSipCallEnds, ::testing::ValuesIn(kTransports),
                         [](const ::testing::TestParamInfo<KTransport>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sipkit
