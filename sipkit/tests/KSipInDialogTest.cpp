// Requests inside a call's dialog and INVITEs that replace a dialog, on the
// virtual clock (no retransmission comes between the peer's steps): INFO
// and MESSAGE both ways (RFC 6086, RFC 3428), Replaces (RFC 3891) resolved
// to the connection id of the dialog it names, or refused with 481.
#include <gtest/gtest.h>

#include "KCallDialogFixture.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// The id under which each test's first call is known to the application: events are awaited on it,
// requests are sent on it, and a resolved Replaces must report this same number.
constexpr uint16_t kConn = 5;
constexpr uint8_t kInviteIn = kInvite + kIn;

class KSipInDialog : public KCallDialogFixture {
protected:
    // Hides the fixture's version to fix the connection id. The result is the text of the INVITE
    // that opened the call; tests take its Call-ID and From tag, and build the peer's later
    // requests from it.
    std::string Established() { return KCallDialogFixture::Established(kConn); }

    // A request of the peer with its content type and body.
    std::string PeerRequest(const std::string& invite, const std::string& method, int cseq,
                            const std::string& contentType, const std::string& body,
                            const std::string& callId = "") {
        // The fixture is handed whole header lines, so a type gets its name and CRLF here, while
        // an empty type must add nothing at all, as for a BYE. A non-empty callId moves the
        // request out of the call's dialog.
        return KCallDialogFixture::PeerRequest(
            invite, method, cseq, contentType.empty() ? "" : "Content-Type: " + contentType + "\r\n", body,
            callId);
    }

    // A new INVITE of another party carrying `replaces`.
    std::string ReplacingInvite(const std::string& callId, const std::string& replaces) {
        // The Call-ID also forms the branch, so a fresh one per INVITE gives a transaction of its
        // own. The To has no tag, because this INVITE starts a new dialog and names the old one
        // only in Replaces.
        return "INVITE sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK" + callId +
               "\r\nFrom: <sip:c@" + me + ">;tag=c1\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: " + callId +
               "\r\nCSeq: 1 INVITE\r\nContact: <sip:c@" + me + ">\r\nReplaces: " + replaces +
               "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }

    static std::string Body(const KEvent& e) {
        const ssc_header* h = ssc_parse_header(&e.handle, SSC_H_MESSAGE_BODY, 0, 1);
        return h ? h->text : "<none>";
    }

};

// One row serves both directions: code + kIn is the event for the peer's request and `answer` the
// message that replies to it, while `request` sends the application's own and code + kCo reports
// its result.
struct KMethodCase {
    const char* method;
    uint8_t code;
    uint8_t request, answer;
    const char* contentType;
    // A std::string rather than a C string, since a body may hold a zero byte.
    std::string body;
};

// The explicit length 4 matters: the third byte is zero, and a string built from the pointer alone
// would stop after two bytes. The quote in the last row must arrive unchanged too.
const KMethodCase kMethods[] = {
    {"INFO", kInfo, SSC_M_ID_INFO, SSC_M_ID_INFO_CO, "application/dtmf-relay", "Signal=5\r\nDuration=160\r\n"},
    {"INFO", kInfo, SSC_M_ID_INFO, SSC_M_ID_INFO_CO, "audio/telephone-event", std::string("\x0B\x80\x00\xA0", 4)},
    {"MESSAGE", kMessage, SSC_M_ID_MESSAGE, SSC_M_ID_MESSAGE_CO, "text/plain", "a\"b"},
};

TEST_F(KSipInDialog, PeersInfoAndMessageReachTheApplicationAndGetItsAnswer) {
    const std::string invite = Established();
    // Incremented before use, so the rows send 11, 12 and 13. Numbers must rise within a dialog,
    // or the request counts as out of order.
    int cseq = 10;
    for (const KMethodCase& c : kMethods) {
        SCOPED_TRACE(c.contentType);
        peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                    PeerRequest(invite, c.method, ++cseq, c.contentType, c.body));
        // The sum is an int after promotion, hence the cast back to the width of an event code.
        const KEvent in = app->WaitFor(uint8_t(c.code + kIn), kConn);
        ASSERT_EQ(in.code, c.code + kIn);
        EXPECT_EQ(Body(in), c.body);
        const ssc_header* type = ssc_parse_header(&in.handle, SSC_H_CONTENT_TYPE, 0, 1);
        const ssc_header* body = ssc_parse_header(&in.handle, SSC_H_MESSAGE_BODY, 0, 1);
        // The type may be reported in either header's name, and either header may be absent, so
        // each is checked for null first.
        EXPECT_TRUE((type && type->name == c.contentType) || (body && body->name == c.contentType));
        KScriptedSipApplication::Send(kConn, c.answer, [](ssc_handle* h) {
            KScriptedSipApplication::Status(h, 200);
        });
        const std::string ok = peer.Next();
        EXPECT_EQ(ok.rfind("SIP/2.0 200 ", 0), 0u) << ok;
        EXPECT_EQ(HeaderValue(ok, "CSeq"), std::to_string(cseq) + " " + c.method);
    }
    // Outside any dialog: 481 for an INFO; the call is untouched.
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                PeerRequest(invite, "INFO", 30, "application/dtmf-relay", "Signal=1\r\n", "elsewhere"));
    EXPECT_EQ(peer.Next().rfind("SIP/2.0 481 ", 0), 0u);
}

TEST_F(KSipInDialog, ApplicationsInfoAndMessageGoInTheDialogAndTheirAnswersAreReported) {
    const std::string invite = Established();
    // The call's INVITE used 1, so the three rows are expected to go out as 2, 3 and 4.
    int cseq = 1;
    for (const KMethodCase& c : kMethods) {
        SCOPED_TRACE(c.contentType);
        KScriptedSipApplication::Send(kConn, c.request, [&](ssc_handle* h) {
            ssc_header* body = ssc_alloc_header_id(h, SSC_H_MESSAGE_BODY, 1);
            body->name = c.contentType;
            body->text = c.body;
        });
        const std::string sent = peer.Next();
        ASSERT_EQ(sent.rfind(std::string(c.method) + " sip:peer@" + me, 0), 0u) << sent;
        EXPECT_EQ(HeaderValue(sent, "CSeq"), std::to_string(++cseq) + " " + c.method);
        EXPECT_EQ(HeaderValue(sent, "Call-ID"), HeaderValue(invite, "Call-ID"));
        EXPECT_NE(HeaderValue(sent, "To").find("tag=peer1"), std::string::npos) << sent;
        EXPECT_EQ(HeaderValue(sent, "Content-Type"), c.contentType);
        EXPECT_EQ(sent.substr(sent.find("\r\n\r\n") + 4), c.body);
        // A refusal rather than a 200 shows that the peer's own status is passed on; the next row
        // then still uses the same dialog.
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), Answer(sent, "415 Unsupported Media Type", ""));
        const KEvent answer = app->WaitFor(uint8_t(c.code + kCo), kConn);
        EXPECT_EQ(answer.Status(), 415);
    }
}

// The far end's BYE crosses the final response to the application's INFO:
// the application's close answer still answers the BYE itself.
TEST_F(KSipInDialog, ByeIsAnsweredAsItselfWhenAResponseCameAfterIt) {
    const std::string invite = Established();
    KScriptedSipApplication::Send(kConn, SSC_M_ID_INFO);
    const std::string info = peer.Next();
    ASSERT_EQ(info.rfind("INFO ", 0), 0u) << info;
    Send(PeerRequest(invite, "BYE", 20, "", ""));
    // Waiting here fixes the order: the BYE has reached the application before the INFO gets its
    // response, which makes that response the latest message when the close answer is sent.
    EXPECT_EQ(app->WaitFor(kCloseSession + kIn, kConn).code, kCloseSession + kIn);
    Send(Answer(info, "200 OK", ""));
    EXPECT_EQ(app->WaitFor(kInfo + kCo, kConn).Status(), 200);
    KScriptedSipApplication::Send(kConn, SSC_M_ID_CLOSE_SESSION_CO);
    const std::string ok = peer.Next();
    EXPECT_EQ(ok.rfind("SIP/2.0 200 ", 0), 0u) << ok;
    // CSeq and branch together tie the 200 to the BYE; an answer built from the later INFO
    // response would carry the INFO's values.
    EXPECT_EQ(HeaderValue(ok, "CSeq"), "20 BYE") << ok;
    EXPECT_NE(HeaderValue(ok, "Via").find("branch=z9hG4bKBYE20"), std::string::npos) << ok;
    EXPECT_EQ(app->WaitFor(SSC_CALL_CLOSED_IN, kConn).code, SSC_CALL_CLOSED_IN);
}

TEST_F(KSipInDialog, InfoOfACallWithoutDialogIsRefusedAtOnce) {
    // An INVITE not answered yet: no dialog to send in.
    KScriptedSipApplication::Send(kConn, SSC_M_ID_INVITE, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
    });
    // Taking the INVITE off the socket leaves the final check to see only what the INFO might have
    // sent.
    ASSERT_EQ(peer.Next().rfind("INVITE ", 0), 0u);
    KScriptedSipApplication::Send(kConn, SSC_M_ID_INFO);
    EXPECT_EQ(app->WaitFor(kInfo + kCo, kConn).Status(), 481);
    EXPECT_EQ(peer.Next(0), "") << "nothing sent";
}

TEST_F(KSipInDialog, ReplacesNamesTheDialogByCallIdAndBothTagsOrIsRefusedWith481) {
    const std::string invite = Established();
    const std::string callId = HeaderValue(invite, "Call-ID");
    const std::string from = HeaderValue(invite, "From");
    // Takes everything after "tag=", which relies on the tag being the last parameter of From. The
    // kit placed this call, so the From tag is its own and peer1 is the far end's.
    const std::string local = from.substr(from.find("tag=") + 4);
    const struct {
        std::string replaces;
        // True when the INVITE must reach the application with the dialog resolved, false when the
        // peer must get a 481 with no answer from the application. The tags are accepted in either
        // role, but both must match: peer1 given twice fails because the kit's own tag is missing.
        bool found;
    } cases[] = {
        {callId + ";to-tag=" + local + ";from-tag=peer1", true},
        {callId + ";from-tag=" + local + ";to-tag=peer1", true},
        {callId + " ; To-Tag = " + local + " ; from-tag=peer1", true},
        {callId + ";to-tag=" + local + ";from-tag=other", false},
        {callId + ";to-tag=peer1;from-tag=peer1", false},
        {"unknown;to-tag=" + local + ";from-tag=peer1", false},
        {callId + ";to-tag=" + local, false},
        {callId + ";to-tag=" + local + ";from-tag=peer1;early-only", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.replaces);
        // Gives r1, r2 and so on, so no case is taken for a repeat of an earlier INVITE.
        const std::string newCallId = "r" + std::to_string(++n);
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), ReplacingInvite(newCallId, c.replaces));
        if (!c.found) {
            const std::string refusal = peer.Next();
            EXPECT_EQ(refusal.rfind("SIP/2.0 481 ", 0), 0u) << refusal;
            EXPECT_EQ(HeaderValue(refusal, "Call-ID"), newCallId);
            continue;
        }
        // Awaited without a connection id, since the new call has its own; the reply below takes
        // it from the event.
        const KEvent in = app->WaitFor(kInviteIn);
        ASSERT_EQ(in.code, kInviteIn);
        const ssc_header* replaces = ssc_parse_header(&in.handle, SSC_H_REPLACES, 0, 1);
        ASSERT_TRUE(replaces);
        EXPECT_EQ(replaces->number, kConn);
        EXPECT_EQ(replaces->text.rfind(callId, 0), 0u) << replaces->text;  // the value as the parser printed it
        // Refused by the application, so that the next case starts alike.
        KScriptedSipApplication::Send(in.ces, SSC_M_ID_INVITE_CO, [](ssc_handle* h) {
            KScriptedSipApplication::Status(h, 486);
        });
        EXPECT_EQ(peer.Next().rfind("SIP/2.0 486 ", 0), 0u);
        // The ACK for a refusal belongs to the INVITE's transaction, so it repeats that INVITE's
        // branch and sequence number.
        peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                    "ACK sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me + ";branch=z9hG4bK" + newCallId +
                        "\r\nFrom: <sip:c@" + me + ">;tag=c1\r\nTo: <sip:x@127.0.0.1>;tag=x\r\nCall-ID: " +
                        newCallId + "\r\nCSeq: 1 ACK\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n");
    }
}

}  // namespace
