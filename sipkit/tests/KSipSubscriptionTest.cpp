// Message-summary subscriptions (RFC 3265, RFC 3842): the application's
// SUBSCRIBE makes a dialog in which the notifier's NOTIFYs are accepted and
// reported, and the message-summary bodies they carry.
#include <gtest/gtest.h>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "sipkit/KSipMessageSummary.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// Plays the notifier by hand against a stack on loopback: the application's SUBSCRIBE leaves over
// UDP, and the raw peer builds its responses and NOTIFYs from the headers of that request. The
// tests check both what the peer receives and what the application is told on connection kConn.
// Order matters, since peer.Next() takes one datagram at a time: the answer to a NOTIFY is read
// before the next request is expected. A session closes after a NOTIFY that says terminated or
// after a refused SUBSCRIBE. The last test needs no stack and hands bodies straight to the parser.
constexpr uint8_t SSC_SUBSCRIBE_CO = 201, SSC_NOTIFY_IN = 234;
constexpr uint16_t kConn = 4;
const std::string kSummary = "Messages-Waiting: yes\r\nMessage-Account: sip:alice@127.0.0.1\r\n"
                             "Voice-Message: 2/8 (0/2)\r\n";

// `extra` is put in as it stands, so it must be empty or whole header lines, each with its line
// end. It cannot announce a body, since the length written is 0.
std::string Answer(const std::string& request, const std::string& status, const std::string& extra) {
    std::string out = "SIP/2.0 " + status + "\r\n" + extra;
    // These headers tie the response to its request. To gets the tag p1 only if it has none: the
    // first SUBSCRIBE receives it here, while a later one in the dialog already carries it and
    // must not get a second.
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
        out += std::string(name) + ": " + HeaderValue(request, name) +
               (std::string(name) == "To" && HeaderValue(request, "To").find("tag=") == std::string::npos
                    ? ";tag=p1" : "") + "\r\n";
    return out + "Content-Length: 0\r\n\r\n";
}

// The URI of a name-addr ("<sip:...>;tag=x" gives "sip:...").
std::string UriOf(const std::string& nameAddr) {
    // For "<sip:a@h>;tag=x" the brackets are at 0 and 8, so 8 - 0 - 1 = 7 characters are taken:
    // "sip:a@h". Text without a bracket is returned whole.
    const size_t open = nameAddr.find('<'), close = nameAddr.find('>');
    return open == std::string::npos ? nameAddr : nameAddr.substr(open + 1, close - open - 1);
}

// The notifier's NOTIFY in the dialog of `subscribe`, from its tag `tag`.
std::string Notify(const std::string& subscribe, uint16_t port, int cseq, const std::string& tag,
                   const std::string& state, const std::string& body) {
    // The notifier speaks from the other end of the dialog, so the SUBSCRIBE's To becomes From and
    // its From becomes To. An existing tag is cut off before `tag` is added; without one, find
    // gives npos and substr keeps the whole value.
    const std::string from = HeaderValue(subscribe, "To");
    // The branch joins the CSeq and the tag, so 1 and "p1" give z9hG4bKn1p1. Each NOTIFY of a test
    // thus is a new transaction and not a repeat of an earlier one.
    return "NOTIFY " + UriOf(HeaderValue(subscribe, "Contact")) + " SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(port) + ";branch=z9hG4bKn" + std::to_string(cseq) + tag +
           "\r\nFrom: " + from.substr(0, from.find(";tag=")) + ";tag=" + tag +
           "\r\nTo: " + HeaderValue(subscribe, "From") + "\r\nCall-ID: " + HeaderValue(subscribe, "Call-ID") +
           "\r\nCSeq: " + std::to_string(cseq) + " NOTIFY\r\nContact: <sip:mwi@127.0.0.1:" + std::to_string(port) +
           ">\r\nEvent: message-summary\r\nSubscription-State: " + state +
           "\r\nContent-Type: application/simple-message-summary\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

class KSipSubscription : public KLoopbackStackTest {
protected:
    // Sends on kConn whatever its state: the first call opens a subscription, and a call while one
    // stands goes into its dialog. An `expires` of 0 ends it.
    void Subscribe(uint32_t expires) {
        KScriptedSipApplication::Send(kConn, SSC_M_ID_SUBSCRIBE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
            ssc_alloc_header_id(h, SSC_H_EVENT, 1)->name = "message-summary";
            ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = expires;
            ssc_alloc_header_id(h, SSC_H_ACCEPT, 1)->name = "application/simple-message-summary";
        });
    }
    // Leaves from the peer's own socket, whose port the Via and Contact of its NOTIFYs name, so
    // the kit's answers arrive at peer.Next().
    void FromPeer(const std::string& text) { peer.SendTo(KScriptedSipApplication::LocalPort('U'), text); }
    KRawPeer peer;
};

TEST_F(KSipSubscription, NotifiesOfTheDialogAreAcceptedAndReportedUntilTerminated) {
    Subscribe(60);
    const std::string subscribe = peer.Next();
    ASSERT_EQ(subscribe.rfind("SUBSCRIBE sip:", 0), 0u) << subscribe;
    EXPECT_EQ(HeaderValue(subscribe, "Event"), "message-summary");
    EXPECT_EQ(HeaderValue(subscribe, "Expires"), "60");
    EXPECT_EQ(HeaderValue(subscribe, "Accept"), "application/simple-message-summary");
    // This Contact becomes the target of later requests in the dialog; the SUBSCRIBE that ends it
    // is checked for it below.
    FromPeer(Answer(subscribe, "200 OK", "Contact: <sip:mwi@127.0.0.1:" + std::to_string(peer.port) + ">\r\n"));
    // Waiting for the answer to be reported keeps this test to the usual order, 200 first and
    // NOTIFY second; the next test has them the other way round.
    EXPECT_EQ(app.WaitFor(SSC_SUBSCRIBE_CO, kConn).Status(), 200);

    FromPeer(Notify(subscribe, peer.port, 1, "p1", "active;expires=60", kSummary));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 200", 0), 0u);
    const KEvent notify = app.WaitFor(SSC_NOTIFY_IN, kConn);
    ASSERT_EQ(notify.code, SSC_NOTIFY_IN);
    // The application receives the body as one more header of the handle, with its content in
    // `text`.
    const ssc_header* body = ssc_parse_header(&notify.handle, SSC_H_MESSAGE_BODY, 0, 1);
    ASSERT_NE(body, nullptr);
    KMessageSummary summary;
    ASSERT_TRUE(ParseMessageSummary(body->text, summary));
    EXPECT_TRUE(summary.messagesWaiting);
    EXPECT_EQ(summary.Count("voice-message"), "2/8 (0/2)");
    const ssc_header* state = ssc_parse_header(&notify.handle, SSC_H_SUBSCRIPTION_STATE, 0, 1);
    ASSERT_NE(state, nullptr);
    // The state alone: the NOTIFY said "active;expires=60", and the parameter is not part of
    // `name`.
    EXPECT_EQ(state->name, "active");

    // Another notifier tag is not this dialog (RFC 3265 3.3.4 forks are not followed).
    FromPeer(Notify(subscribe, peer.port, 2, "p9", "active", kSummary));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 481", 0), 0u);

    // Ending it: a SUBSCRIBE with Expires 0 in the dialog, then the final NOTIFY.
    KScriptedSipApplication::Send(kConn, SSC_M_ID_SUBSCRIBE, [](ssc_handle* h) {
        // No Request-URI is set here; the kit takes it from the dialog, as the check for sip:mwi@
        // shows.
        ssc_alloc_header_id(h, SSC_H_EVENT, 1)->name = "message-summary";
        ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = 0;
    });
    const std::string unsubscribe = peer.Next();
    EXPECT_EQ(unsubscribe.rfind("SUBSCRIBE sip:mwi@127.0.0.1:" + std::to_string(peer.port), 0), 0u) << unsubscribe;
    EXPECT_EQ(HeaderValue(unsubscribe, "CSeq"), "2 SUBSCRIBE");
    EXPECT_EQ(HeaderValue(unsubscribe, "Call-ID"), HeaderValue(subscribe, "Call-ID"));
    EXPECT_NE(HeaderValue(unsubscribe, "To").find("tag=p1"), std::string::npos) << unsubscribe;
    EXPECT_EQ(HeaderValue(unsubscribe, "Expires"), "0");
    FromPeer(Answer(unsubscribe, "200 OK", ""));
    EXPECT_EQ(app.WaitFor(SSC_SUBSCRIBE_CO, kConn).Status(), 200);
    // Built from the first SUBSCRIBE, whose Call-ID and From tag the dialog keeps. Its CSeq is
    // above those of the two NOTIFYs before it.
    FromPeer(Notify(subscribe, peer.port, 3, "p1", "terminated;reason=timeout", "Messages-Waiting: no\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 200", 0), 0u);
    // The last NOTIFY is itself reported, and the close is a separate event.
    EXPECT_EQ(app.WaitFor(SSC_NOTIFY_IN, kConn).code, SSC_NOTIFY_IN);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
}

// RFC 3265 3.1.4.4: the NOTIFY may overtake the 2xx; it makes the dialog.
// A refused SUBSCRIBE ends its session.
TEST_F(KSipSubscription, NotifyBeforeTheAnswerMakesTheDialogAndARefusalEndsTheSession) {
    Subscribe(60);
    const std::string subscribe = peer.Next();
    FromPeer(Notify(subscribe, peer.port, 1, "p1", "pending", "Messages-Waiting: no\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 200", 0), 0u);
    EXPECT_EQ(app.WaitFor(SSC_NOTIFY_IN, kConn).code, SSC_NOTIFY_IN);
    // Answer adds the tag p1, the same one the NOTIFY came from, so the late response belongs to
    // the dialog that already exists.
    FromPeer(Answer(subscribe, "202 Accepted", ""));
    EXPECT_EQ(app.WaitFor(SSC_SUBSCRIBE_CO, kConn).Status(), 202);
    FromPeer(Notify(subscribe, peer.port, 2, "p1", "terminated", "Messages-Waiting: no\r\n"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 200", 0), 0u);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);

    // The same connection number serves again; the close awaited above has ended its first
    // session.
    Subscribe(60);
    const std::string refused = peer.Next();
    FromPeer(Answer(refused, "489 Bad Event", ""));
    EXPECT_EQ(app.WaitFor(SSC_SUBSCRIBE_CO, kConn).Status(), 489);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
}

// An established subscription takes only the application's SUBSCRIBE:
// another request on its connection leaves neither as itself nor as a
// SUBSCRIBE.
TEST_F(KSipSubscription, OnlyTheApplicationsSubscribeGoesInTheSubscriptionsDialog) {
    Subscribe(60);
    const std::string subscribe = peer.Next();
    ASSERT_EQ(subscribe.rfind("SUBSCRIBE sip:", 0), 0u) << subscribe;
    FromPeer(Answer(subscribe, "200 OK", "Contact: <sip:mwi@127.0.0.1:" + std::to_string(peer.port) + ">\r\n"));
    EXPECT_EQ(app.WaitFor(SSC_SUBSCRIBE_CO, kConn).Status(), 200);
    for (uint8_t other : {SSC_M_ID_INVITE, SSC_M_ID_REGISTER, SSC_M_ID_OPTIONS})
        KScriptedSipApplication::Send(kConn, other, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
            // A mark: were one of these requests sent on as a SUBSCRIBE, it would show Expires 77
            // where 0 is expected below.
            ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = 77;
        });
    Subscribe(0);
    // Datagrams are read in order of arrival, so had one of the three requests left, it would be
    // found here first. No wait for silence is needed.
    const std::string next = peer.Next();
    ASSERT_EQ(next.rfind("SUBSCRIBE sip:mwi@", 0), 0u) << next;
    // The first SUBSCRIBE had 1, so the three withheld requests used up no number.
    EXPECT_EQ(HeaderValue(next, "CSeq"), "2 SUBSCRIBE");
    EXPECT_EQ(HeaderValue(next, "Expires"), "0") << "the first request to leave is the application's SUBSCRIBE";
}

TEST(KSipMessageSummaryBody, BodiesAreReadOrRefusedWithAReason) {
    struct Case {
        const char* body;
        bool valid;
        const char* waiting;
        const char* voice;
        const char* fax;
    };
    // Accepted are names in either case, a missing space after the colon, bare line feeds and
    // unknown headers. In the refused rows the last three columns are not compared.
    const Case cases[] = {
        {"Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2)\r\n", true, "yes", "2/8 (0/2)", ""},
        {"messages-waiting:NO\nfax-message: 0/1\n", true, "NO", "", "0/1"},
        {"Messages-Waiting: yes\r\nX-Vendor: anything\r\nVoice-Message: 3/0\r\n", true, "yes", "3/0", ""},
        {"Voice-Message: 2/8\r\n", false, "", "", ""},                               // no Messages-Waiting
        {"Messages-Waiting: maybe\r\n", false, "", "", ""},
        {"Messages-Waiting: yes\r\nVoice-Message: 2/x\r\n", false, "", "", ""},
        {"Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2\r\n", false, "", "", ""},
        {"Messages-Waiting: yes\r\nVoice-Message: 2/8 (0/2) 9\r\n", false, "", "", ""},
        {"Messages-Waiting yes\r\n", false, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        KMessageSummary summary;
        std::string reason;
        // The reason is optional for the caller: the dialog test above parses without asking for
        // one.
        ASSERT_EQ(ParseMessageSummary(c.body, summary, &reason), c.valid) << reason;
        if (!c.valid) {
            EXPECT_FALSE(reason.empty());
            continue;
        }
        // The value is kept as written, "NO" in the second row, while messagesWaiting holds its
        // meaning.
        EXPECT_EQ(summary.waitingText, c.waiting);
        EXPECT_EQ(summary.messagesWaiting, std::string(c.waiting) == "yes");
        // Counts are asked for by lower-case name, however the body spells it; one that the body
        // lacks gives an empty string.
        EXPECT_EQ(summary.Count("voice-message"), c.voice);
        EXPECT_EQ(summary.Count("fax-message"), c.fax);
    }
}

}  // namespace
