// RFC 4028 session timer, in-dialog requests and RFC 3262 reliable
// provisional responses on the virtual clock: a raw peer answers the
// application's INVITE with the Session-Expires it chooses; the side that
// refreshes is asked to at half the interval, a session the far end should
// have refreshed ends with BYE at its expiry.
#include <gtest/gtest.h>

#include <algorithm>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "ROzozi/KClock.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

constexpr uint16_t kConn = 3;

// A response to the request text with the headers that must come back.
std::string Answer(const std::string& request, const std::string& status, const std::string& extra) {
    return "SIP/2.0 " + status + "\r\nVia: " + HeaderOf(request, "Via") +
           "\r\nFrom: " + HeaderOf(request, "From") + "\r\nTo: " + HeaderOf(request, "To") +
           (HeaderOf(request, "To").find("tag=") == std::string::npos ? ";tag=peer1" : "") +
           "\r\nCall-ID: " + HeaderOf(request, "Call-ID") + "\r\nCSeq: " + HeaderOf(request, "CSeq") +
           "\r\n" + extra + "Content-Length: 0\r\n\r\n";
}

class KSipSessionTimer : public ::testing::Test {
protected:
    void SetUp() override { rozozi::KClock::Install(&clock); }
    void TearDown() override { rozozi::KClock::Install(nullptr); }

    // The application's INVITE answered with 200 and `expires`, and
    // acknowledged; the peer's copy of the INVITE.
    std::string Established(KScriptedSipApplication& app, KRawPeer& peer, const std::string& expires) {
        KScriptedSipApplication::Send(kConn, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
        });
        const std::string invite = peer.Next();
        EXPECT_EQ(invite.rfind("INVITE ", 0), 0u) << invite;
        peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                    Answer(invite, "200 OK",
                           "Contact: <sip:peer@127.0.0.1:" + std::to_string(peer.port) + ">\r\n" +
                               (expires.empty() ? "" : "Session-Expires: " + expires + "\r\n")));
        EXPECT_EQ(app.WaitFor(193, kConn).Status(), 200);
        KScriptedSipApplication::Send(kConn, SSC_M_ID_ACK);
        EXPECT_EQ(peer.Next().rfind("ACK ", 0), 0u);
        return invite;
    }

    // Time moved to `ms`; true when the application was asked for nothing
    // up to then. The kit's threads finish what came due before a profile
    // confirm travels the same queues.
    // `waiting`: the threads that must wait on the clock again (-1: as many
    // as now; fewer where a transaction's last timer runs out on the way).
    bool QuietUntil(KScriptedSipApplication& app, uint64_t ms, uint8_t code, int waiting = -1) {
        if (waiting < 0)
            waiting = clock.Waiters();
        clock.Advance(ms - clock.NowMs());
        EXPECT_TRUE(clock.AwaitWaiters(waiting, 10000));
        ssc_handle* h = ssc_alloc_handle();
        ssc_init_handle(h, SSC_M_ID_PROFILE);
        h->profile = 7;
        ssc_format_and_send_msg(0, kNoConnection, 255, h);
        ssc_free_handle(h);
        EXPECT_EQ(app.WaitFor(SSC_PROFILE_REG_CO).code, SSC_PROFILE_REG_CO);
        const std::vector<int> codes = app.Codes();
        return std::find(codes.begin(), codes.end(), code) == codes.end();
    }

    rozozi::KVirtualClock clock;
};

TEST_F(KSipSessionTimer, RefresherIsAskedAtHalfTheIntervalAndItsReInviteStaysInTheDialog) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    const std::string invite = Established(app, peer, "90;refresher=uac");
    EXPECT_TRUE(QuietUntil(app, 44999, SSC_SESSION_REFRESH_RQ)) << "asked before half the interval";
    clock.Advance(1);
    EXPECT_EQ(app.WaitFor(SSC_SESSION_REFRESH_RQ, kConn).code, SSC_SESSION_REFRESH_RQ);
    // What the gateway does with it: a re-INVITE of the session.
    KScriptedSipApplication::Send(kConn, SSC_M_ID_INVITE);
    const std::string reinvite = peer.Next();
    EXPECT_EQ(reinvite.rfind("INVITE sip:peer@127.0.0.1:" + std::to_string(peer.port), 0), 0u)
        << reinvite;
    EXPECT_EQ(HeaderOf(reinvite, "CSeq"), "2 INVITE");
    EXPECT_EQ(HeaderOf(reinvite, "Call-ID"), HeaderOf(invite, "Call-ID"));
    EXPECT_NE(HeaderOf(reinvite, "To").find("tag=peer1"), std::string::npos) << reinvite;
    // Its 200 is acknowledged with the re-INVITE's CSeq and arms the timer
    // again from now.
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                Answer(reinvite, "200 OK", "Session-Expires: 90;refresher=uac\r\n"));
    EXPECT_EQ(app.WaitFor(193, kConn).Status(), 200);
    KScriptedSipApplication::Send(kConn, SSC_M_ID_ACK);
    const std::string ack = peer.Next();
    EXPECT_EQ(HeaderOf(ack, "CSeq"), "2 ACK") << ack;
    clock.Advance(45000);
    EXPECT_EQ(app.WaitFor(SSC_SESSION_REFRESH_RQ, kConn).code, SSC_SESSION_REFRESH_RQ);
}

TEST_F(KSipSessionTimer, SessionTheFarEndDoesNotRefreshEndsWithByeAtItsExpiry) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    Established(app, peer, "90;refresher=uas");
    // RFC 4028 10: the expiry less a third of the interval (at most 32 s).
    EXPECT_TRUE(QuietUntil(app, 59999, SSC_SESSION_REFRESH_RQ));
    EXPECT_EQ(peer.Next(0), "") << "no BYE before the expiry";
    clock.Advance(1);
    const std::string bye = peer.Next();
    EXPECT_EQ(bye.rfind("BYE sip:peer@", 0), 0u) << bye;
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(bye, "200 OK", ""));
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
}

// RFC 3261 14.1, RFC 3311 5.2: an offer that would cross an unanswered one
// is refused at once.
TEST_F(KSipSessionTimer, CrossingOffersAreRefused) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    const std::string invite = Established(app, peer, "");
    KScriptedSipApplication::Send(kConn, SSC_M_ID_INVITE);
    const std::string reinvite = peer.Next();
    ASSERT_EQ(reinvite.rfind("INVITE ", 0), 0u) << reinvite;
    // The peer's own offer while the gateway's waits for its answer.
    const std::string me = "127.0.0.1:" + std::to_string(peer.port);
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                            "m=audio 7000 RTP/AVP 0\r\n";
    for (const char* method : {"INVITE", "UPDATE"}) {
        SCOPED_TRACE(method);
        const std::string request =
            std::string(method) + " sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bKx" +
            method + "\r\nFrom: " + HeaderOf(invite, "To") + ";tag=peer1\r\nTo: " + HeaderOf(invite, "From") +
            "\r\nCall-ID: " + HeaderOf(invite, "Call-ID") + "\r\nCSeq: 7 " + method +
            "\r\nContact: <sip:peer@" + me + ">\r\nMax-Forwards: 70\r\nContent-Type: application/sdp\r\n"
            "Content-Length: " + std::to_string(sdp.size()) + "\r\n\r\n" + sdp;
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), request);
        const std::string refusal = peer.Next();
        EXPECT_EQ(refusal.rfind("SIP/2.0 491 ", 0), 0u) << refusal;
        EXPECT_EQ(HeaderOf(refusal, "CSeq"), std::string("7 ") + method);
    }
    // The gateway's second offer before the first is answered: 491 at once.
    KScriptedSipApplication::Send(kConn, SSC_M_ID_UPDATE);
    EXPECT_EQ(app.WaitFor(204, kConn).Status(), 491);
    EXPECT_EQ(peer.Next(0).rfind("UPDATE", 0), std::string::npos) << "nothing sent";
}

// RFC 3262 3: a reliable provisional response is repeated at T1, doubling,
// until its PRACK; none within 64*T1 refuses the INVITE with 500.
TEST_F(KSipSessionTimer, ReliableProvisionalIsRepeatedUntilItsPrackThenGivenUp) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    app.SetScript([](const KEvent& e) {
        if (e.code == 225)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO, [](ssc_handle* h) {
                KScriptedSipApplication::Status(h, 180);
                ssc_alloc_header_id(h, SSC_H_REQUIRE, 1)->name = "100rel";
            });
    });
    const std::string me = "127.0.0.1:" + std::to_string(peer.port);
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                "INVITE sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                    ";branch=z9hG4bKrel1\r\nFrom: <sip:a@" + me + ">;tag=1\r\nTo: <sip:x@127.0.0.1>\r\n"
                    "Call-ID: rel1\r\nCSeq: 1 INVITE\r\nSupported: 100rel\r\nContact: <sip:a@" + me +
                    ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    std::string rseq;
    uint64_t now = 0;
    for (uint64_t at : {0, 500, 1500, 3500, 7500, 15500, 31500}) {
        clock.Advance(at - now);
        now = at;
        const std::string sent = peer.Next();
        ASSERT_EQ(sent.rfind("SIP/2.0 180 ", 0), 0u) << "at " << at << " ms: " << sent;
        EXPECT_EQ(HeaderOf(sent, "Require"), "100rel");
        if (rseq.empty())
            rseq = HeaderOf(sent, "RSeq");
        EXPECT_EQ(HeaderOf(sent, "RSeq"), rseq) << "the same response again";
    }
    EXPECT_FALSE(rseq.empty());
    clock.Advance(32000 - now);
    const std::string refusal = peer.Next();
    EXPECT_EQ(refusal.rfind("SIP/2.0 500 ", 0), 0u) << refusal;
    const KEvent error = app.WaitFor(SSC_ERROR_IN, 4999);
    ASSERT_GE(error.payload.size(), 3u);
    EXPECT_EQ(error.payload[1] | error.payload[2] << 8, SIP_ERR_NO_PRACK);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
}

}  // namespace

namespace {

constexpr uint8_t SSC_REGISTER_CO = 198;

// The application's REGISTER to the peer's domain asking for `expires` seconds.
void Register(uint16_t connid, uint16_t port, uint32_t expires) {
    KScriptedSipApplication::Send(connid, SSC_M_ID_REGISTER, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", port);
        h->headers.back().uri.user.clear();
        ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = expires;
    });
}

// The application's registration, granted for 60 s.
void Granted60(KRawPeer& peer, KScriptedSipApplication& app) {
    Register(kConn, peer.port, 60);
    const std::string first = peer.Next();
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(first, "200 OK", "Expires: 60\r\n"));
    EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, kConn).Status(), 200);
}

}  // namespace

// RFC 3261 10.2.4: the kit refreshes a granted registration at half the
// expiry the registrar granted (its binding's expires parameter, else the
// Expires header, else what was asked for), in the same Call-ID with the
// next CSeq, and reports each answer; the application's expiry 0 removes
// it in the same Call-ID and ends the session.
TEST_F(KSipSessionTimer, GrantedRegistrationIsRefreshedAtHalfItsExpiryInTheSameCallId) {
    struct Case {
        const char* grant;  // headers of the 200; "$C" is the Contact that was registered
        uint32_t asked;
        uint64_t refreshAtMs;
    };
    const Case cases[] = {
        {"Contact: $C;expires=600\r\nExpires: 3600\r\n", 3600, 300000},
        {"Contact: <sip:other@127.0.0.9:5999>;expires=20, $C;expires=90\r\n", 3600, 45000},
        {"Expires: 3600\r\n", 120, 1800000},
        {"", 120, 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grant);
        KRawPeer peer;
        KScriptedSipApplication app;
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
        const uint64_t start = clock.NowMs();
        Register(kConn, peer.port, c.asked);
        const std::string first = peer.Next();
        ASSERT_EQ(first.rfind("REGISTER sip:127.0.0.1:" + std::to_string(peer.port), 0), 0u) << first;
        std::string grant = c.grant;
        if (const size_t at = grant.find("$C"); at != std::string::npos)
            grant.replace(at, 2, HeaderOf(first, "Contact"));
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(first, "200 OK", grant));
        EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, kConn).Status(), 200);
        // Only session control's refresh still waits once the transaction's Timer K has run out.
        EXPECT_TRUE(QuietUntil(app, start + c.refreshAtMs - 1, SSC_CALL_CLOSED_IN, 1))
            << "a granted registration stays";
        EXPECT_EQ(peer.Next(0), "") << "refreshed before half the expiry";
        clock.Advance(1);
        const std::string refresh = peer.Next();
        ASSERT_EQ(refresh.rfind("REGISTER ", 0), 0u) << refresh;
        EXPECT_EQ(HeaderOf(refresh, "Call-ID"), HeaderOf(first, "Call-ID"));
        EXPECT_EQ(HeaderOf(refresh, "CSeq"), "2 REGISTER");
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(refresh, "200 OK", grant));
        EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, kConn).Status(), 200) << "each refresh's answer is reported";
        // Removing the binding: same Call-ID, next CSeq, and the session ends on its answer.
        Register(kConn, peer.port, 0);
        const std::string removal = peer.Next();
        EXPECT_EQ(HeaderOf(removal, "Call-ID"), HeaderOf(first, "Call-ID"));
        EXPECT_EQ(HeaderOf(removal, "CSeq"), "3 REGISTER");
        EXPECT_EQ(HeaderOf(removal, "Expires"), "0");
        // The answer lists the address-of-record's other bindings: none of them is kept.
        peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                    Answer(removal, "200 OK", "Contact: <sip:desk@127.0.0.9:5999>;expires=300\r\n"));
        EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, kConn).Status(), 200);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
    }
}

// A granted registration takes only the application's REGISTER: another
// request on its connection leaves neither as itself nor as a REGISTER.
TEST_F(KSipSessionTimer, OnlyTheApplicationsRegisterGoesInAGrantedRegistration) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    Granted60(peer, app);
    for (uint8_t other : {SSC_M_ID_INVITE, SSC_M_ID_SUBSCRIBE, SSC_M_ID_OPTIONS})
        KScriptedSipApplication::Send(kConn, other, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
            ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = 77;
        });
    Register(kConn, peer.port, 0);
    const std::string next = peer.Next();
    ASSERT_EQ(next.rfind("REGISTER ", 0), 0u) << next;
    EXPECT_EQ(HeaderOf(next, "CSeq"), "2 REGISTER");
    EXPECT_EQ(HeaderOf(next, "Expires"), "0") << "the first request to leave is the application's REGISTER";
}

// A refused refresh ends the registration's session: the kit does not go on
// refreshing a binding the registrar no longer keeps.
TEST_F(KSipSessionTimer, RefusedRefreshEndsTheRegistration) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    Granted60(peer, app);
    clock.Advance(30000);
    const std::string refresh = peer.Next();
    ASSERT_EQ(refresh.rfind("REGISTER ", 0), 0u) << refresh;
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(refresh, "403 Forbidden", ""));
    EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, kConn).Status(), 403);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
    clock.Advance(60000);
    EXPECT_EQ(peer.Next(200), "") << "no refresh after the refusal";
}
