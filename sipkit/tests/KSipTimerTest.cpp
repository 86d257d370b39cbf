// RFC 3261 transaction timers on the virtual clock, and refusals of bad
// input, against a silent socket and a raw one.
#include <gtest/gtest.h>
#include <ostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "ROzozi/KClock.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// One request type with its expected course on the virtual clock. The test waits for the event
// code in confirm and for a send at each time listed.
struct KTimerCase {
    uint8_t messageId;
    uint8_t confirm;
    // Absolute times in ascending order, not gaps: the test advances by the unsigned difference
    // between neighbours, so an entry below its predecessor would wrap to a huge step.
    std::vector<uint64_t> sendsAtMs;
};
// The case's name: what gtest prints for it goes into the test names that
// ctest reruns by, so it must not change from one run to the next.
void PrintTo(const KTimerCase& c, std::ostream* os) {
    *os << (c.messageId == SSC_M_ID_INVITE ? "Invite" : "Options");
}

// TEST_F tests and a derived fixture use this class too. They have no parameter, so GetParam() may
// be called in TEST_P bodies alone.
class KSipTimer : public ::testing::TestWithParam<KTimerCase> {
protected:
    void SetUp() override { rozozi::KClock::Install(&clock); }
    void TearDown() override { rozozi::KClock::Install(nullptr); }
    rozozi::KVirtualClock clock;
};

TEST_P(KSipTimer, RequestToASilentPeerIsRepeatedThenTimesOut) {
    const KTimerCase& c = GetParam();
    // Declared outside the inner block so that the peer outlives the application, which may send
    // until it is destroyed.
    KSilentPeer peer;
    {
        KScriptedSipApplication app;
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
        KScriptedSipApplication::Send(3, c.messageId, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
        });
        uint64_t now = 0;
        for (uint64_t at : c.sendsAtMs) {
            // The clock moves by the gap since the last send: for the INVITE 0, 500, 1000, 2000
            // and so on. The first step of 0 covers the request itself. Each send is read before
            // the clock moves again, which ties it to its own time.
            clock.Advance(at - now);
            now = at;
            const std::string sent = peer.Next();
            ASSERT_FALSE(sent.empty()) << "no send at " << at << " ms";
            // Searching backwards from position 0 can match at the start alone, so this is a
            // prefix test; a mismatch gives npos.
            EXPECT_EQ(sent.rfind(c.messageId == SSC_M_ID_INVITE ? "INVITE " : "OPTIONS ", 0), 0u);
        }
        // 32000 ms is 64 times the T1 of 500 ms (Timers B and F). After the last send at 31500
        // this is a step of 500.
        clock.Advance(32000 - now);
        const KEvent confirm = app.WaitFor(c.confirm, 3);
        EXPECT_EQ(confirm.Status(), 0);
        const KEvent error = app.WaitFor(SSC_ERROR_IN, 3);
        ASSERT_GE(error.payload.size(), 3u);
        // The error code lies low byte first at offsets 1 and 2, hence the size check before it.
        // Bytes 0x34 and 0x12 would read as 0x1234, since the shift binds tighter than the OR.
        EXPECT_EQ(error.payload[1] | error.payload[2] << 8, SIP_ERR_NO_REMOTE_RESPONSE);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 3).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(peer.Next(0), "") << "nothing after the time-out";
    }
    // Counted after the inner block, when the application's destructor has run and nothing it held
    // can still be in the figures.
    EXPECT_EQ(MemoryCounters().messages, 0);
    EXPECT_EQ(MemoryCounters().buffers, 0);
}

// The INVITE's gaps double without a cap (Timer A), giving 500 * (2^n - 1): 500, 1500, 3500 up to
// 31500. Those of OPTIONS (Timer E) stop growing at T2, 4000 ms, so 7500 is followed by 11500 and
// not by 15500.
INSTANTIATE_TEST_SUITE_P(
    TimersAandBthenEandF, KSipTimer,
    ::testing::Values(KTimerCase{SSC_M_ID_INVITE, 193, {0, 500, 1500, 3500, 7500, 15500, 31500}},
                      KTimerCase{SSC_M_ID_OPTIONS, 195,
                                 {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}}),
    [](const ::testing::TestParamInfo<KTimerCase>& info) {
        // gtest needs these names to be unique. Whatever is not an INVITE becomes "Options", so a
        // case with a third message id would collide.
        return std::string(info.param.messageId == SSC_M_ID_INVITE ? "Invite" : "Options");
    });

// The port goes into Via, where responses are sent, and into Contact, where requests within the
// dialog are sent. Branch and Call-ID are fixed, so a second send to the same application is a
// repeat of the first, not a new call.
std::string Invite(uint16_t from) {
    const std::string me = "127.0.0.1:" + std::to_string(from);
    return "INVITE sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
           ";branch=z9hG4bKraw1\r\nFrom: <sip:a@" + me + ">;tag=1\r\nTo: <sip:x@127.0.0.1>\r\n"
           "Call-ID: raw1\r\nCSeq: 1 INVITE\r\nContact: <sip:a@" + me +
           ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

TEST_F(KSipTimer, AnswerIsRepeatedUntilTheAckThenTheSessionIsHungUp) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    // Set before the INVITE goes out, so that the script is there when the call's event arrives.
    app.SetScript([](const KEvent& e) {
        if (e.code == 225)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
    });
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Invite(peer.port));
    uint64_t now = 0;
    for (uint64_t at : {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500}) {
        clock.Advance(at - now);
        now = at;
        const std::string sent = peer.Next();
        ASSERT_EQ(sent.rfind("SIP/2.0 200 ", 0), 0u) << "at " << at << " ms: " << sent;
    }
    clock.Advance(32000 - now);
    const KEvent error = app.WaitFor(SSC_ERROR_IN, 4999);
    ASSERT_GE(error.payload.size(), 3u);
    EXPECT_EQ(error.payload[1] | error.payload[2] << 8, SIP_ERR_NO_REMOTE_RESPONSE);
    // The loop has read every 200, and the next would be due only at 35500, so the next datagram
    // has to be the BYE. Its Request-URI is the INVITE's Contact.
    const std::string bye = peer.Next();
    EXPECT_EQ(bye.rfind("BYE sip:a@127.0.0.1:" + std::to_string(peer.port), 0), 0u) << bye;
    // The session ends with its BYE, on a clock that stands still: a peer
    // that never acknowledged need not answer it.
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
}

TEST(KSipInput, RequestThatDoesNotParseGets400AndKeepAlivesNothing) {
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    const uint16_t kit = KScriptedSipApplication::LocalPort('U');
    KRawPeer peer;
    const std::string head = "OPTIONS sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                             std::to_string(peer.port) +
                             ";branch=z9hG4bKbad1\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\nTo: <sip:x@127.0.0.1>\r\n"
                             "Call-ID: bad1\r\nCSeq: 1 OPTIONS\r\n";
    // Sent ahead of the bad request: an answer to the keep-alive would be read first and fail the
    // check for 400.
    peer.SendTo(kit, "\r\n\r\n");
    // Expires takes a number of seconds; the rest of the head is well formed, so a response can be
    // built from it.
    peer.SendTo(kit, head + "Expires: soon\r\nContent-Length: 0\r\n\r\n");
    const std::string answer = peer.Next();
    EXPECT_EQ(answer.rfind("SIP/2.0 400 ", 0), 0u) << answer;
    EXPECT_NE(answer.find("Call-ID: bad1"), std::string::npos);
    EXPECT_EQ(peer.Next(0), "") << "the keep-alive is not answered";
    EXPECT_TRUE(app.Codes().size() <= 2) << "no event for a refused request";
}

TEST(KSipInput, TcpMessageAboveTheLimitClosesTheConnection) {
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(KScriptedSipApplication::LocalPort('T'));
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    // No body follows, so the declared length alone has to make the kit close.
    const std::string big = "INVITE sip:x@127.0.0.1 SIP/2.0\r\nContent-Length: 70000\r\n\r\n";
    ASSERT_EQ(send(fd, big.data(), big.size(), 0), ssize_t(big.size()));
    pollfd closed{fd, POLLIN, 0};
    // End of stream also counts as readable. The recv of 0 then tells an orderly close from an
    // answer (above 0) or a reset (-1).
    ASSERT_EQ(poll(&closed, 1, 5000), 1);
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, 0), 0) << "the kit closed the connection";
    close(fd);
}

// The connection count of a listening entry caps the connections it takes:
// one above it makes the least recently used of the others (none carries a
// call) close, the rest stay.
TEST(KSipInput, ConnectionsAboveTheListenersCountAreClosed) {
    KScriptedSipApplication app;
    KIpConfigEntry listener;
    listener.isIpv4 = 1;
    const uint8_t loopback[4] = {127, 0, 0, 1};
    std::memcpy(listener.ipv4, loopback, 4);
    listener.accessId = 2, listener.protocol = kProtocolTcp, listener.listening = 1;
    listener.maxConnections = 2;
    ASSERT_EQ(app.PushConfig(kEntityIp, EncodeIpConfig({listener})), kResultDone);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(KScriptedSipApplication::LocalPort('T'));
    int fds[3];
    // Connected one after another and never written to, so the first one is the least recently
    // used when the third arrives.
    for (int& fd : fds) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    }
    pollfd first{fds[0], POLLIN, 0};
    // connect() can return before the application has handled the connection, so this waits for
    // the close. Only then does the poll without a timeout below say anything about the other two.
    ASSERT_EQ(poll(&first, 1, 5000), 1);
    char byte;
    EXPECT_EQ(recv(fds[0], &byte, 1, 0), 0) << "the first connection is closed";
    for (int n : {1, 2}) {
        pollfd open{fds[n], POLLIN, 0};
        EXPECT_EQ(poll(&open, 1, 0), 0) << "connection " << n << " stays";
    }
    for (int fd : fds)
        close(fd);
}

}  // namespace

namespace {

// The SIP entity's block for user agent 0 with its two INVITE timers, and a
// peer's INVITE that the application answers with the status.
class KSipInviteTimers : public KSipTimer {
protected:
    // Call this first in a test: the INVITE is sent last, once configuration and script are in
    // place. A failed ASSERT here leaves this function, not the test.
    void Answering(uint32_t timerH, uint32_t ackAfter2xx, uint32_t status) {
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
        KSipConfigEntry entry;
        entry.udpAccess = 1;
        entry.timerH = timerH;
        entry.ackAfter2xx = ackAfter2xx;
        ASSERT_EQ(app.PushConfig(kEntitySip, EncodeSipConfig({entry})), kResultDone);
        // The status is captured by value because the script runs after this function may have
        // returned.
        app.SetScript([status](const KEvent& e) {
            if (e.code == 225)
                KScriptedSipApplication::Send(e.ces, SSC_M_ID_INVITE_CO, [status](ssc_handle* h) {
                    KScriptedSipApplication::Status(h, status);
                });
        });
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), Invite(peer.port));
    }
    // The answer is sent at each of the times (ms from the INVITE).
    void ExpectAnswersAt(std::initializer_list<uint64_t> times, const std::string& start) {
        for (uint64_t at : times) {
            clock.Advance(at - now);
            now = at;
            ASSERT_EQ(peer.Next().rfind(start, 0), 0u) << "at " << at << " ms";
        }
    }
    KRawPeer peer;
    // As a fixture member it is constructed before SetUp() installs the virtual clock and
    // destroyed after TearDown().
    KScriptedSipApplication app;
    // Time reached by ExpectAnswersAt(). Tests measure their next step from it, but their own
    // Advance() calls do not update it.
    uint64_t now = 0;
};

TEST_F(KSipInviteTimers, TheAckWaitOfAnAnswerComesFromTheSipBlock) {
    Answering(0, 4000, 200);
    ExpectAnswersAt({0, 500, 1500, 3500}, "SIP/2.0 200 ");
    // The wait ends at 4000, ahead of the repeat that would fall at 7500, so the BYE directly
    // follows the fourth 200.
    clock.Advance(4000 - now);
    const KEvent error = app.WaitFor(SSC_ERROR_IN, 4999);
    ASSERT_GE(error.payload.size(), 3u);
    EXPECT_EQ(error.payload[1] | error.payload[2] << 8, SIP_ERR_NO_REMOTE_RESPONSE);
    EXPECT_EQ(peer.Next().rfind("BYE ", 0), 0u);
}

TEST_F(KSipInviteTimers, TimerHOfTheSipBlockEndsTheRepeatsOfAFailure) {
    Answering(2000, 0, 486);
    ExpectAnswersAt({0, 500, 1500}, "SIP/2.0 486 ");
    // now stays at 1500, so this step of 500 reaches 2000, and the plain 1500 after it reaches
    // 3500, when the next repeat would be due.
    clock.Advance(2000 - now);
    clock.Advance(1500);  // 3500: the default Timer H would still repeat here
    EXPECT_EQ(peer.Next(200), "");
}

}  // namespace
