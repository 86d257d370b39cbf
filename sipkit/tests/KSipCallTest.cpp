// INVITE sessions and OPTIONS against sipp, the independent peer.
#include <gtest/gtest.h>

#include "KScriptedSipApplication.h"
#include "KSippHarness.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// Drives the kit's application interface against a real sipp process over loopback, with calls and
// OPTIONS in both directions. Where sipp is the caller, Answer() installs a script that replies
// from the event callback; where the kit calls, the test body sends each step after waiting for
// the event that allows it. A test passes only if the application's events come as expected and
// sipp also exits with 0, which covers the side of the exchange the application cannot see.
// Incoming sessions are expected under id 4999, own ones under the id the test chose.
constexpr uint8_t SSC_INVITE_IN = 225, SSC_ACK_IN = 226, SSC_OPTIONS_IN = 227;
constexpr uint8_t SSC_INVITE_CO = 193, SSC_OPTIONS_CO = 195, SSC_CLOSE_SESSION_CO = 210;
constexpr uint8_t SSC_CLOSE_SESSION_IN = 242;

// Googletest builds a new fixture for each test, so every test has its own application and no
// session carries over.
class KSipCall : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but TearDown() still
    // runs, which is why it asks for sipp again.
    void SetUp() override {
        if (!KSipp::Available())
            GTEST_SKIP() << "sipp is not installed";
        ASSERT_TRUE(app.Started());
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    }
    void TearDown() override {
        if (KSipp::Available()) {
            // A handle left behind fails the test even when its call went well.
            EXPECT_EQ(LiveHandles(), 0);
        }
    }
    // sipp listens on TCP only once it has started: connect until it does.
    static bool WaitListening(uint16_t port) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            // Each try takes a new socket, since POSIX leaves a socket's state unspecified after a
            // failed connect.
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            to.sin_port = htons(port);
            // The probe that succeeds is closed at once, so sipp sees one connection that carries
            // no SIP before the kit's own.
            const bool up = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
            close(fd);
            if (up)
                return true;
            // With a count of 0 poll watches nothing and merely sleeps 20 ms, which allows at most
            // about 500 tries in the 10 seconds.
            pollfd none{-1, 0, 0};
            poll(&none, 0, 20);  // a refused connect returns at once: pace the retries
        }
        return false;
    }
    static std::string Kit(char transport) {
        return "127.0.0.1:" + std::to_string(KScriptedSipApplication::LocalPort(transport));
    }
    // The application answers each INVITE with these statuses and each remote
    // close with its close answer.
    void Answer(std::vector<uint32_t> statuses) {
        // The list is copied into the script, which goes on running after this method has
        // returned.
        app.SetScript([statuses](const KEvent& e) {
            // Every status is a message of its own, in list order: {100, 180, 200} gives three
            // answers to one INVITE. An empty list leaves an INVITE unanswered, while OPTIONS
            // still gets its 200.
            if (e.code == SSC_INVITE_IN)
                for (uint32_t s : statuses)
                    KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                                  [s](ssc_handle* h) { KScriptedSipApplication::Status(h, s); });
            if (e.code == SSC_CLOSE_SESSION_IN)
                KScriptedSipApplication::Send(e.ces, SSC_M_ID_CLOSE_SESSION_CO);
            if (e.code == SSC_OPTIONS_IN)
                KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                              [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
        });
    }
    // Calls on session 0 with no transport parameter, so only the UDP tests use it.
    void Invite(uint16_t port) {
        KScriptedSipApplication::Send(0, SSC_M_ID_INVITE, [port](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", port);
        });
    }

    KScriptedSipApplication app;
};

TEST_F(KSipCall, IncomingCallIsAnsweredAndEndedByTheCallerOverUdpAndTcp) {
    for (const char* transport : {"u1", "t1"}) {
        SCOPED_TRACE(transport);
        Answer({100, 180, 200});
        const char letter = transport[0] == 't' ? 'T' : 'U';
        // sipp calls as soon as it starts, so the script has to be installed before this line.
        KSipp sipp({"-sn", "uac", Kit(letter), "-m", "1", "-t", transport});
        const KEvent invite = app.WaitFor(SSC_INVITE_IN);
        // The same id is expected on both passes, so it must be free again once the first call has
        // closed.
        EXPECT_EQ(invite.ces, 4999);
        EXPECT_EQ(app.WaitFor(SSC_ACK_IN, 4999).code, SSC_ACK_IN);
        const KEvent bye = app.WaitFor(SSC_CLOSE_SESSION_IN, 4999);
        EXPECT_EQ(bye.CSeqMethod(), "BYE");
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    }
}

TEST_F(KSipCall, OwnCallIsAcknowledgedAndHungUpOverUdpAndTcp) {
    for (const char* transport : {"u1", "t1"}) {
        SCOPED_TRACE(transport);
        const bool tcp = transport[0] == 't';
        KSipp sipp({"-sn", "uas", "-m", "1", "-t", transport});
        // Only TCP needs the probe: over UDP SIP repeats an unanswered INVITE, whereas a refused
        // connection would end the call.
        if (tcp) {
            ASSERT_TRUE(WaitListening(sipp.port));
        }
        KScriptedSipApplication::Send(0, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", sipp.port, tcp ? "transport=tcp" : "");
        });
        EXPECT_EQ(app.WaitFor(SSC_INVITE_CO, 0).Status(), 180);
        EXPECT_EQ(app.WaitFor(SSC_INVITE_CO, 0).Status(), 200);
        // The application sends the ACK itself, and it must precede the close so that the far end
        // gets the ACK before the BYE.
        KScriptedSipApplication::Send(0, SSC_M_ID_ACK);
        KScriptedSipApplication::Send(0, SSC_M_ID_CLOSE_SESSION);
        const KEvent closed = app.WaitFor(SSC_CLOSE_SESSION_CO, 0);
        EXPECT_EQ(closed.Status(), 200);
        EXPECT_EQ(closed.CSeqMethod(), "BYE");
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 0).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    }
}

TEST_F(KSipCall, CallerCancelsWhileRinging) {
    // With 180 as the only answer the INVITE stays pending, the one state in which a CANCEL still
    // has an effect.
    Answer({180});
    KSipp sipp({"-sf", KSipp::Scenario("uac_cancel.xml"), Kit('U'), "-m", "1"});
    EXPECT_EQ(app.WaitFor(SSC_INVITE_IN).ces, 4999);
    EXPECT_EQ(app.WaitFor(SSC_CLOSE_SESSION_IN, 4999).CSeqMethod(), "CANCEL");
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    // The script never sends a 487, so finding it in sipp's log shows that the kit ends the
    // cancelled INVITE by itself.
    EXPECT_NE(sipp.Messages().find("487 Request Terminated"), std::string::npos);
}

TEST_F(KSipCall, ClosingOwnCallAfterRingingCancelsIt) {
    KSipp sipp({"-sf", KSipp::Scenario("uas_cancel.xml"), "-m", "1"});
    Invite(sipp.port);
    // RFC 3261 9.1 allows a CANCEL only after a provisional response, so the close waits for the
    // 180.
    EXPECT_EQ(app.WaitFor(SSC_INVITE_CO, 0).Status(), 180);
    KScriptedSipApplication::Send(0, SSC_M_ID_CLOSE_SESSION);
    // The cancelled INVITE still gets its final answer, reported as an INVITE answer on the same
    // session, apart from the answer to the close.
    EXPECT_EQ(app.WaitFor(SSC_INVITE_CO, 0).Status(), 487);
    EXPECT_EQ(app.WaitFor(SSC_CLOSE_SESSION_CO, 0).code, SSC_CLOSE_SESSION_CO);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 0).code, SSC_CALL_CLOSED_IN);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

TEST_F(KSipCall, RefusedCallIsAcknowledgedByTheCaller) {
    Answer({486});
    KSipp sipp({"-sf", KSipp::Scenario("uac_busy.xml"), Kit('U'), "-m", "1"});
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

TEST_F(KSipCall, OptionsBothWays) {
    Answer({});
    {
        // The block ends this sipp before the one that plays the server starts.
        KSipp sipp({"-sf", KSipp::Scenario("options_uac.xml"), Kit('U'), "-m", "1"});
        EXPECT_EQ(app.WaitFor(SSC_OPTIONS_IN).ces, 4999);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    }
    KSipp sipp({"-sf", KSipp::Scenario("options_uas.xml"), "-m", "1"});
    KScriptedSipApplication::Send(7, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", sipp.port);
    });
    EXPECT_EQ(app.WaitFor(SSC_OPTIONS_CO, 7).Status(), 200);
    // No close is sent in either direction: a session opened for OPTIONS must end by itself once
    // the answer is through.
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 7).code, SSC_CALL_CLOSED_IN);
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
}

}  // namespace
