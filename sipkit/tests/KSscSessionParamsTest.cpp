// Session parameters, Route, Max-Forwards, digest headers and SIP-I parts:
// what the application's handles become on the wire, and what received
// messages give back.
#include <gtest/gtest.h>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "KShellOutput.h"
#include "KSippHarness.h"
#include "sipkit/KSipDigest.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// Codes the application receives in KEvent::code. Tests pass them to WaitFor or compare them in a
// script.
constexpr uint8_t SSC_OPTIONS_CO = 195, SSC_OPTIONS_IN = 227, SSC_REGISTER_CO = 198;
// An IAM (Q.763 1.1): nature of connection, forward call indicators,
// calling party's category, transmission medium, the called number 1234.
const std::string kIsup("\x01\x00\x20\x01\x0A\x00\x02\x00\x04\x03\x10\x21\x43", 13);
// Each line ends with CRLF, because the text goes out as a body and is compared whole when it is
// read back.
const std::string kSdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                         "m=audio 10000 RTP/AVP 8\r\n";

// A final answer to a request, echoing its transaction headers.
std::string Answer(const std::string& request, const std::string& status, const std::string& extra = "") {
    // The status is code and reason in one string, as "200 OK". The extra headers must bring their
    // own CRLF; an empty string adds nothing.
    std::string out = "SIP/2.0 " + status + "\r\n" + extra;
    // The sender matches an answer to its request by these headers, so they are copied from the
    // request. To gets the tag a server has to add. The tag is appended without a look at what To
    // already holds, so the helper suits requests sent outside a dialog.
    for (const char* name : {"Via", "From", "To", "Call-ID", "CSeq"})
        out += std::string(name) + ": " + HeaderValue(request, name) + (std::string(name) == "To" ? ";tag=p1" : "") + "\r\n";
    return out + "Content-Length: 0\r\n\r\n";
}

// A failed parse is recorded but does not stop the test, so the caller goes on with whatever was
// filled in. The size is passed along because a SIP-I body contains zero bytes.
KSipText Parsed(const std::string& text) {
    KSipText sip;
    EXPECT_TRUE(ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip)) << text;
    return sip;
}

// Returns the header with this id at position slot, counted from 0, or null when there are fewer.
// The slot counts down on matching ids only: with slot 1 and the ids A, B, A, the first A lowers
// it to 0, B is passed over and the second A is returned. The pointer refers into the deque, so
// the deque must outlive it.
const ssc_header* Find(const std::deque<ssc_header>& headers, uint16_t id, int slot = 0) {
    for (const ssc_header& h : headers)
        if (h.id == id && slot-- == 0)
            return &h;
    return nullptr;
}

// The session parameters of user alice at 127.0.0.1 with her credentials.
void AliceParams(uint16_t connid) {
    // These go to the session before its request. A request sent later under the same connid takes
    // its identities, credentials and Max-Forwards from here.
    KScriptedSipApplication::Send(connid, SSC_M_ID_PARAM_SESSION, [](ssc_handle* h) {
        ssc_header* from = ssc_alloc_header_id(h, SSC_H_FROM, 1);
        from->uri.user = "alice";
        from->uri.host = "127.0.0.1";
        ssc_header* to = ssc_alloc_header_id(h, SSC_H_TO, 1);
        // To is alice's own address, as in a registration, where users bind an address to
        // themselves. It is independent of the request URI that a test sets later.
        to->uri = from->uri;
        ssc_header* contact = ssc_alloc_header_id(h, SSC_H_CONTACT, 1);
        contact->uri = from->uri;
        contact->uri.port = 5060;
        contact->uri.params = "rinstance=9f2c";
        // For the digest answer, name is the realm a challenge must carry, display the user name
        // and text the password.
        ssc_header* auth = ssc_alloc_header_id(h, SSC_H_USER_AUTH, 1);
        auth->name = "example";
        auth->display = "alice";
        auth->text = "s3cret-word";
        // RFC 3261 recommends 70, so finding 12 in a request shows that the value came from these
        // parameters.
        ssc_alloc_header_id(h, SSC_H_MAX_FORWARDS, 1)->number = 12;
    });
}

// Adds a raw peer to the running stack of the base class. Tests drive the stack through the
// inherited app and see the wire through peer; googletest builds a new fixture, and so a new peer,
// for each test.
class KSscSessionParams : public KLoopbackStackTest {
protected:
    KRawPeer peer;
};

// The request is checked in three ways: as raw text, through the kit's own parser, and through
// tshark. The 200 at the end lets the session finish.
TEST_F(KSscSessionParams, RequestCarriesTheSessionIdentitiesRouteAndBothBodyParts) {
    AliceParams(7);
    KScriptedSipApplication::Send(7, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", 9);  // reached through the send-to port
        ssc_header* route = ssc_alloc_header_id(h, SSC_H_ROUTE, 1);
        route->uri.host = "127.0.0.1";
        route->uri.port = 5070;
        // Parameters in uri.params are written inside the angle brackets and belong to the URI.
        // Header parameters go in params and follow the closing bracket, as with Diversion below.
        route->uri.params = "lr";
        ssc_header* diversion = ssc_alloc_header_id(h, SSC_H_DIVERSION, 1);
        // The quotes are part of the value and reach the wire as given.
        diversion->display = "\"Desk\"";
        diversion->uri.user = "100";
        diversion->uri.host = "192.0.2.7";
        diversion->params = "reason=user-busy;counter=1";
        // This decides where the datagram goes. The request URI names port 9 and the Route port
        // 5070, yet the request must arrive at the peer. Only the port is set here.
        ssc_header* sendTo = ssc_alloc_header_id(h, SSC_H_SEND_TO, 1);
        sendTo->uri.port = peer.port;
        ssc_header* body = ssc_alloc_header_id(h, SSC_H_MESSAGE_BODY, 1);
        body->name = "application/sdp";
        body->text = kSdp;
        // In a SIP-I part, name holds the parameters that follow application/ISUP in Content-Type,
        // params the whole Content-Disposition value and text the binary message. Together with
        // the SDP above it makes the body a multipart one.
        ssc_header* isup = ssc_alloc_header_id(h, SSC_H_ISUP_BODY, 1);
        isup->name = "version=itu-t92+;base=nxv3";
        isup->params = "signal;handling=optional";
        // The second byte is zero, so the length has to travel with the text: a copy that ended at
        // the first zero would keep 1 of the 13 bytes.
        isup->text = kIsup;
    });
    const std::string sent = peer.Next();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.find("s3cret-word"), std::string::npos) << "the password never goes on the wire";
    EXPECT_EQ(HeaderValue(sent, "Max-Forwards"), "12");
    EXPECT_EQ(HeaderValue(sent, "Route"), "<sip:127.0.0.1:5070;lr>");
    EXPECT_EQ(HeaderValue(sent, "Diversion"), "\"Desk\" <sip:100@192.0.2.7>;reason=user-busy;counter=1");
    // The kit chooses the tag, so only the start can be compared. Searching backwards from
    // position 0 finds the text at the very beginning or not at all.
    EXPECT_EQ(HeaderValue(sent, "From").rfind("<sip:alice@127.0.0.1>;tag=", 0), 0u) << sent;
    // No tag here: the request opens a new dialog or none, and the other side adds the tag in its
    // answer.
    EXPECT_EQ(HeaderValue(sent, "To"), "<sip:alice@127.0.0.1>");
    EXPECT_EQ(HeaderValue(sent, "Contact"), "<sip:alice@127.0.0.1:5060;rinstance=9f2c>");
    // The boundary is the kit's choice as well, so the comparison stops before it.
    EXPECT_EQ(Parsed(sent).contentType.rfind("multipart/mixed;boundary=", 0), 0u) << sent;
    // The part is compared byte for byte, with the empty line before the content and the CRLF
    // after it, which belongs to the next delimiter.
    EXPECT_NE(sent.find("\r\nContent-Type: application/ISUP;version=itu-t92+;base=nxv3\r\n"
                        "Content-Disposition: signal;handling=optional\r\n\r\n" + kIsup + "\r\n"),
              std::string::npos);

    // Read back, the parts come apart again: the SDP as the body, the SIP-I
    // part with its parameters.
    const std::deque<ssc_header> back = HeadersOf(Parsed(sent));
    const ssc_header* isup = Find(back, SSC_H_ISUP_BODY);
    ASSERT_TRUE(isup);
    EXPECT_EQ(isup->name, "version=itu-t92+;base=nxv3");
    EXPECT_EQ(isup->params, "signal;handling=optional");
    EXPECT_EQ(isup->text, kIsup);
    const ssc_header* sdp = Find(back, SSC_H_MESSAGE_BODY);
    ASSERT_TRUE(sdp);
    EXPECT_EQ(sdp->name, "application/sdp");
    EXPECT_EQ(sdp->text, kSdp);

    // tshark, independently, finds the IAM in the SIP-I part, well formed.
    const std::string decoded = DecodedDatagram(sent);
    // With no decoding to look at, these two checks are left out and the rest of the test still
    // counts.
    if (!decoded.empty()) {
        EXPECT_NE(decoded.find("Initial address"), std::string::npos) << decoded;
        EXPECT_EQ(decoded.find("Malformed"), std::string::npos) << decoded;
    }

    // The final answer gives the application two events for session 7: the confirm with the status
    // and the indication that the session is closed.
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(sent, "200 OK"));
    EXPECT_EQ(app.WaitFor(SSC_OPTIONS_CO, 7).Status(), 200);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 7).code, SSC_CALL_CLOSED_IN);
}

TEST_F(KSscSessionParams, SipIPartAloneIsTheBodyAndAChallengeGoesInTheAnswer) {
    // The script is in place before the request goes out, so the indication finds it when it
    // arrives.
    app.SetScript([](const KEvent& e) {
        // Other events, such as the closing of the session, must not send another answer.
        if (e.code != SSC_OPTIONS_IN)
            return;
        // The stack chose the id of this incoming session, so the answer takes it from the event.
        KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO, [](ssc_handle* h) {
            KScriptedSipApplication::Status(h, 401);
            ssc_header* challenge = ssc_alloc_header_id(h, SSC_H_WWW_AUTHENTICATE, 1);
            // The scheme and its parameters are kept apart and joined by one space on the wire.
            // Received credentials are split at the same place.
            challenge->name = "Digest";
            challenge->params = "realm=\"R\", nonce=\"N\"";
            // With no other body beside it, the part is not wrapped: Content-Type is
            // application/ISUP itself and not multipart.
            ssc_header* isup = ssc_alloc_header_id(h, SSC_H_ISUP_BODY, 1);
            isup->name = "version=itu-t92+";
            isup->text = kIsup;
        });
    });
    // Via names the peer's own port, because a response over UDP is sent to the port given there.
    const std::string me = "127.0.0.1:" + std::to_string(peer.port);
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                "OPTIONS sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                    ";branch=z9hG4bKsp1\r\nFrom: <sip:a@" + me + ">;tag=1\r\nTo: <sip:x@127.0.0.1>\r\n"
                    "Call-ID: sp1\r\nCSeq: 1 OPTIONS\r\nAuthorization: Digest username=\"bob\", realm=\"R\"\r\n"
                    "Content-Length: 0\r\n\r\n");
    // The session id is not known in advance, so the wait goes by code alone and later steps use
    // in.ces.
    const KEvent in = app.WaitFor(SSC_OPTIONS_IN);
    ASSERT_EQ(in.code, SSC_OPTIONS_IN);
    const ssc_header* credentials = ssc_parse_header(&in.handle, SSC_H_AUTHORIZATION, 0, 1);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->name, "Digest");
    EXPECT_EQ(credentials->params, "username=\"bob\", realm=\"R\"");
    const std::string answer = peer.Next();
    EXPECT_EQ(answer.rfind("SIP/2.0 401 ", 0), 0u) << answer;
    EXPECT_EQ(HeaderValue(answer, "WWW-Authenticate"), "Digest realm=\"R\", nonce=\"N\"");
    EXPECT_EQ(HeaderValue(answer, "Content-Type"), "application/ISUP;version=itu-t92+");
    // The body is the last thing in the datagram, so its final 13 bytes must be the SIP-I message.
    EXPECT_EQ(answer.substr(answer.size() - kIsup.size()), kIsup);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, in.ces).code, SSC_CALL_CLOSED_IN);
}

TEST_F(KSscSessionParams, ChallengeIsAnsweredOncePerRealmThenReachesTheApplication) {
    AliceParams(3);
    KScriptedSipApplication::Send(3, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
    });
    const std::string first = peer.Next();
    ASSERT_FALSE(first.empty());
    // The qop list offers two choices and the kit must pick auth from it. A list with auth-int
    // alone is not answered, as the digest table below shows.
    const std::string challenge = "Proxy-Authenticate: Digest realm=\"example\", nonce=\"n1\", algorithm=MD5-sess, qop=\"auth,auth-int\"\r\n";
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(first, "407 Proxy Authentication Required", challenge));
    const std::string second = peer.Next();
    ASSERT_FALSE(second.empty());
    // The repeated request is a new transaction of the same call: CSeq goes from 1 to 2 while
    // Call-ID stays.
    EXPECT_EQ(HeaderValue(second, "CSeq"), "2 OPTIONS");
    EXPECT_EQ(HeaderValue(second, "Call-ID"), HeaderValue(first, "Call-ID"));
    const std::string answer = HeaderValue(second, "Proxy-Authorization");
    EXPECT_EQ(answer.rfind("Digest username=\"alice\", realm=\"example\", nonce=\"n1\"", 0), 0u) << second;
    EXPECT_NE(answer.find("algorithm=MD5-sess"), std::string::npos) << answer;
    // The count is 1 because this is the first use of nonce n1. In an answer qop is a single value
    // without quotes, unlike the list in the challenge.
    EXPECT_NE(answer.find("qop=auth, nc=00000001"), std::string::npos) << answer;
    EXPECT_EQ(second.find("s3cret-word"), std::string::npos);
    // The same realm again: the kit does not try twice.
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(second, "407 Proxy Authentication Required", challenge));
    EXPECT_EQ(app.WaitFor(SSC_OPTIONS_CO, 3).Status(), 407);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 3).code, SSC_CALL_CLOSED_IN);
    // A third request would turn up here. The wait is bounded because nothing is expected.
    EXPECT_EQ(peer.Next(200), "");
}

TEST_F(KSscSessionParams, RegisterWithDigestIsAcceptedBySippsRegistrar) {
    if (!KSipp::Available())
        GTEST_SKIP() << "sipp is not installed";
    // Started before the request, whose URI needs sipp's port. With "-m 1" sipp ends after one
    // call, which lets Wait return below.
    KSipp sipp({"-sf", KSipp::Scenario("registrar_digest.xml"), "-m", "1"});
    AliceParams(5);
    KScriptedSipApplication::Send(5, SSC_M_ID_REGISTER, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", sipp.port);
        // RequestUri fills in a user, but the request URI of a REGISTER names a domain without one
        // (RFC 3261 10.2). The URI is the header added last, so it must be cleared before Expires
        // is added behind it.
        h->headers.back().uri.user.clear();
        ssc_alloc_header_id(h, SSC_H_EXPIRES, 1)->number = 3600;
    });
    EXPECT_EQ(app.WaitFor(SSC_REGISTER_CO, 5).Status(), 200) << sipp.Messages();
    // The granted registration stays a session (the kit refreshes it) until closed.
    KScriptedSipApplication::Send(5, SSC_M_ID_CLOSE_SESSION);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 5).code, SSC_CALL_CLOSED_IN);
    // An exit status of 0 means that the scenario ran through as written, including sipp's side of
    // the digest exchange.
    EXPECT_EQ(sipp.Wait(), 0) << sipp.Messages();
    // Each matching code adds 1. A challenge passed on to the application would make it 2.
    int confirms = 0;
    for (int code : app.Codes())
        confirms += code == SSC_REGISTER_CO;
    EXPECT_EQ(confirms, 1) << "the application sees only the 200";
    EXPECT_NE(sipp.Messages().find("Authorization: Digest username=\"alice\""), std::string::npos);
}

TEST_F(KSscSessionParams, DialogAndEventHeadersGoOutAndComeBackAsRecords) {
    KScriptedSipApplication::Send(9, SSC_M_ID_OPTIONS, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
        ssc_alloc_header_id(h, SSC_H_REQUIRE, 1)->name = "timer";
        // The number is written first and the name becomes the refresher: 1800 and "uas" give
        // "1800;refresher=uas".
        ssc_header* timer = ssc_alloc_header_id(h, SSC_H_SESSION_EXPIRES, 1);
        timer->number = 1800;
        timer->name = "uas";
        ssc_header* event = ssc_alloc_header_id(h, SSC_H_EVENT, 1);
        event->name = "refer";
        event->params = "id=7";
        ssc_alloc_header_id(h, SSC_H_ACCEPT, 1)->name = "message/sipfrag";
        ssc_header* state = ssc_alloc_header_id(h, SSC_H_SUBSCRIPTION_STATE, 1);
        state->name = "terminated";
        // The state is terminated, so the 60 must not appear as an expires parameter. The expected
        // line below has only the reason.
        state->number = 60;
        state->params = "reason=noresource";
        ssc_alloc_header_id(h, SSC_H_SUBJECT, 1)->text = "a call";
        ssc_header* refer = ssc_alloc_header_id(h, SSC_H_REFER_TO, 1);
        refer->uri.user = "carol";
        refer->uri.host = "192.0.2.4";
        ssc_header* by = ssc_alloc_header_id(h, SSC_H_REFERRED_BY, 1);
        by->display = "\"Bob\"";
        by->uri.user = "bob";
        by->uri.host = "192.0.2.5";
    });
    const std::string sent = peer.Next();
    ASSERT_FALSE(sent.empty());
    const std::pair<const char*, const char*> lines[] = {
        {"Require", "timer"},
        {"Session-Expires", "1800;refresher=uas"},
        {"Event", "refer;id=7"},
        {"Accept", "message/sipfrag"},
        {"Subscription-State", "terminated;reason=noresource"},
        {"Subject", "a call"},
        {"Refer-To", "<sip:carol@192.0.2.4>"},
        {"Referred-By", "\"Bob\" <sip:bob@192.0.2.5>"},
    };
    for (const auto& [name, value] : lines)
        EXPECT_EQ(HeaderValue(sent, name), value) << sent;

    // The text just sent is parsed again, so the records must match the ones that produced it,
    // apart from the unused expiry.
    const std::deque<ssc_header> back = HeadersOf(Parsed(sent));
    ASSERT_TRUE(Find(back, SSC_H_SESSION_EXPIRES));
    EXPECT_EQ(Find(back, SSC_H_SESSION_EXPIRES)->number, 1800u);
    EXPECT_EQ(Find(back, SSC_H_SESSION_EXPIRES)->name, "uas");
    ASSERT_TRUE(Find(back, SSC_H_SUBSCRIPTION_STATE));
    EXPECT_EQ(Find(back, SSC_H_SUBSCRIPTION_STATE)->name, "terminated");
    // A missing expires needs a value of its own, because 0 is a possible expiry.
    EXPECT_EQ(Find(back, SSC_H_SUBSCRIPTION_STATE)->number, 0xFFFFFFFFu) << "no expires with terminated";
    EXPECT_EQ(Find(back, SSC_H_SUBSCRIPTION_STATE)->params, "reason=noresource");
    ASSERT_TRUE(Find(back, SSC_H_EVENT));
    EXPECT_EQ(Find(back, SSC_H_EVENT)->name, "refer");
    EXPECT_EQ(Find(back, SSC_H_EVENT)->params, "id=7");
    ASSERT_TRUE(Find(back, SSC_H_REQUIRE));
    EXPECT_EQ(Find(back, SSC_H_REQUIRE)->name, "timer");
    ASSERT_TRUE(Find(back, SSC_H_REFERRED_BY));
    // Text gives the bare URI, without the display name and the angle brackets around it.
    EXPECT_EQ(Find(back, SSC_H_REFERRED_BY)->uri.Text(), "sip:bob@192.0.2.5");
    ASSERT_TRUE(Find(back, SSC_H_SUBJECT));
    EXPECT_EQ(Find(back, SSC_H_SUBJECT)->text, "a call");
    peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(sent, "200 OK"));
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 9).code, SSC_CALL_CLOSED_IN);
}

// An answer needs a nonce, the realm of the credentials, an MD5 algorithm and, if qop is given,
// auth among its values. Each refused row breaks one of these. The algorithm name is compared
// without regard to case.
TEST(KSipDigest, ChallengesTheKitDoesNotAnswer) {
    const KDigestCredentials alice{"example", "alice", "pw"};
    const struct {
        const char* challenge;
        bool answered;
    } cases[] = {
        {"realm=\"example\", nonce=\"n\"", true},
        {"realm=\"example\", nonce=\"n\", algorithm=md5, qop=\"auth\"", true},
        {"realm=\"example\"", false},
        {"realm=\"other\", nonce=\"n\"", false},
        {"realm=\"example\", nonce=\"n\", algorithm=SHA-256", false},
        {"realm=\"example\", nonce=\"n\", qop=\"auth-int\"", false},
    };
    for (const auto& c : cases) {
        std::string answer, realm;
        EXPECT_EQ(DigestAnswer(c.challenge, alice, "REGISTER", "sip:127.0.0.1", answer, realm), c.answered)
            << c.challenge;
    }
    // RFC 2617 3.5 without qop: response = MD5(HA1:nonce:HA2).
    std::string answer, realm;
    // Without qop no client nonce enters the hash, so the response is the same in every run and
    // can be compared with a constant.
    ASSERT_TRUE(DigestAnswer("realm=\"testrealm@host.com\", nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\"",
                             {"testrealm@host.com", "Mufasa", "Circle Of Life"}, "GET", "/dir/index.html",
                             answer, realm));
    EXPECT_NE(answer.find("response=\"670fd8c2df070c60b045671b8b24ff02\""), std::string::npos) << answer;
}

// Counts the body records HeadersOf makes: one for each part when the multipart body splits, and a
// single one when it does not.
TEST(KSscBodies, MultipartBodiesThatDoNotSplitStayOneBody) {
    const struct {
        const char* type;
        const char* body;
        size_t parts;  // bodies and SIP-I parts read
    } cases[] = {
        {"multipart/mixed;boundary=b", "--b\r\nContent-Type: text/plain\r\n\r\nx\r\n--b--\r\n", 1},
        {"multipart/mixed;boundary=\"b\"", "--b\r\nContent-Type: application/ISUP\r\n\r\n\x01\r\n--b\r\n"
                                            "Content-Type: text/plain\r\n\r\ny\r\n--b--\r\n", 2},
        {"multipart/mixed;boundary=b", "no delimiter at all", 1},
        {"multipart/mixed;boundary=b", "--b\r\nContent-Type: text/plain\r\n\r\nunterminated", 1},
        {"multipart/mixed", "--b\r\n\r\nx\r\n--b--\r\n", 1},
    };
    for (const auto& c : cases) {
        // Built by hand rather than parsed, so that only the content type and the body differ
        // between the rows.
        KSipText sip;
        sip.request = false;
        sip.status = 200;
        sip.contentType = c.type;
        sip.body = c.body;
        const std::deque<ssc_header> headers = HeadersOf(sip);
        size_t parts = 0;
        for (const ssc_header& h : headers)
            parts += h.id == SSC_H_MESSAGE_BODY || h.id == SSC_H_ISUP_BODY;
        EXPECT_EQ(parts, c.parts) << c.body;
        // A count of 1 can mean one part or a body kept whole. For the row without a delimiter the
        // text settles it: nothing was cut off.
        if (c.parts == 1 && std::string(c.body).find("no delimiter") != std::string::npos) {
            EXPECT_EQ(Find(headers, SSC_H_MESSAGE_BODY)->text, c.body);
        }
    }
}

}  // namespace
