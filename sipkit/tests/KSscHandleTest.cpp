// Session-control handles: their records, and what they become on the wire
// and back.
#include <gtest/gtest.h>

#include <regex>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "KSippHarness.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// Builds a header with a value in every part that the encoding test compares, so that a field lost
// or swapped on the way shows up. The parts differ from one another for the same reason.
ssc_header Full() {
    ssc_header h;
    h.id = SSC_H_TO;
    h.display = "\"Bob\"";
    h.uri = {"sips", "bob", "pw", "192.0.2.1", 5061, "transport=tcp", "a=b"};
    h.tag = "t1";
    h.params = "x=y";
    // Four different bytes with the top bit set, so a wrong byte order, a narrower field or a sign
    // extension changes the value.
    h.number = 0xA1B2C3D4;
    h.method = kInvite;
    h.name = "n";
    // The length is given because the text holds a NUL: 5 + 1 + 6 = 12 bytes. Built from the
    // literal alone, the string would end at "bytes".
    h.text = std::string("bytes\0inside", 12);
    return h;
}

TEST(KSscHandle, RecordsSurviveTheirEncodingAndTruncationIsRefused) {
    // The blank second record checks that defaults can be encoded, and gives the cuts below one
    // record boundary to land on.
    std::deque<ssc_header> headers{Full(), ssc_header{}};
    const std::vector<uint8_t> bytes = EncodeHeaders(headers);
    std::deque<ssc_header> back;
    ASSERT_TRUE(DecodeHeaders(bytes, back));
    ASSERT_EQ(back.size(), 2u);
    const ssc_header& h = back[0];
    EXPECT_EQ(h.uri.Text(), "sips:bob:pw@192.0.2.1:5061;transport=tcp?a=b");
    EXPECT_EQ(h.display + h.tag + h.params + h.name, "\"Bob\"t1x=yn");
    EXPECT_EQ(h.number, 0xA1B2C3D4u);
    EXPECT_EQ(h.method, kInvite);
    EXPECT_EQ(h.text, std::string("bytes\0inside", 12));
    // Every proper prefix but the empty one is tried. Records follow one another, so a prefix
    // reads as whole only where the blank record would begin: the total less the size of one
    // encoded blank record. Any other cut ends inside a record and must be refused.
    for (size_t cut = 1; cut < bytes.size(); ++cut) {
        const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
        std::deque<ssc_header> ignored;
        const bool whole = cut == bytes.size() - EncodeHeaders({ssc_header{}}).size();
        EXPECT_EQ(DecodeHeaders(part, ignored), whole) << "cut at " << cut;
    }
}

TEST(KSscHandle, MessageIdsMapToTheirPrimitives) {
    // In the pairs listed both ways the _CO code is 32 above the plain one: 65 and 97, 67 and 99,
    // 82 and 114. Id 200 has no primitive and gives 0.
    const std::pair<uint8_t, uint8_t> rows[] = {
        {SSC_M_ID_INVITE, 65}, {SSC_M_ID_ACK, 66}, {SSC_M_ID_OPTIONS, 67}, {SSC_M_ID_INVITE_CO, 97},
        {SSC_M_ID_OPTIONS_CO, 99}, {SSC_M_ID_CLOSE_SESSION, 82}, {SSC_M_ID_CLOSE_SESSION_CO, 114},
        {SSC_M_ID_INFO_CO, 103}, {SSC_M_ID_MESSAGE_CO, 109}, {200, 0}};
    for (auto [id, code] : rows)
        EXPECT_EQ(SscCodeOfMessageId(id), code) << int(id);
}

TEST(KSscHandle, HeadersGoOnTheWireAndTheAnswerComesBackParsed) {
    KRawPeer peer;
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    KScriptedSipApplication::Send(12, SSC_M_ID_INVITE, [&](ssc_handle* h) {
        KScriptedSipApplication::RequestUri(h, "127.0.0.1", peer.port);
        ssc_header* from = ssc_alloc_header_id(h, SSC_H_FROM, 1);
        from->display = "\"Alice\"";
        from->uri.user = "alice";
        from->uri.host = "127.0.0.1";
        // An extension header supplies its own name, which goes out as written: X-Case: one.
        ssc_header* ext = ssc_alloc_header_id(h, SSC_H_EXTENSION, 1);
        ext->name = "X-Case";
        ext->text = "one";
        ssc_header* body = ssc_alloc_header_id(h, SSC_H_MESSAGE_BODY, 1);
        body->name = "application/sdp";
        // Five bytes with the CRLF, which is the Content-Length expected below.
        body->text = "v=0\r\n";
    });
    const std::string invite = peer.Next();
    ASSERT_EQ(invite.rfind("INVITE sip:service@127.0.0.1:" + std::to_string(peer.port) + " SIP/2.0\r\n", 0), 0u)
        << invite;
    std::smatch m;
    // The group takes the whole branch, the z9hG4bK cookie included, since the ACK and the parsed
    // Via are compared with it later.
    ASSERT_TRUE(std::regex_search(invite, m, std::regex("Via: SIP/2.0/UDP 127\\.0\\.0\\.1:[0-9]+;branch=(z9hG4bK[0-9a-f]{16})\r\n")))
        << invite;
    const std::string branch = m[1];
    EXPECT_TRUE(std::regex_search(invite, std::regex("From: \"Alice\" <sip:alice@127\\.0\\.0\\.1>;tag=[0-9a-f]{16}\r\n")));
    EXPECT_TRUE(std::regex_search(invite, std::regex("Call-ID: [0-9a-f]{32}\r\n")));
    // No To header was given, so it repeats the request URI. The closing bracket right before the
    // CRLF shows that it has no tag yet: that is the peer's to add.
    EXPECT_NE(invite.find("To: <sip:service@127.0.0.1:" + std::to_string(peer.port) + ">\r\n"), std::string::npos);
    EXPECT_NE(invite.find("X-Case: one\r\n"), std::string::npos);
    EXPECT_NE(invite.find("Content-Type: application/sdp\r\nContent-Length: 5\r\n\r\nv=0\r\n"), std::string::npos);

    // The peer refuses with a cause; the transaction acknowledges it itself.
    const std::string head = invite.substr(0, invite.find("\r\n\r\n") + 2);
    // Returns a header's whole line with its CRLF. The search starts from the CRLF before the
    // name, so a name inside a value does not match. With that CRLF at 10 and the next at 30, the
    // line starts at 12 and 30 - 10 = 20 characters are taken, the last two being its own CRLF.
    // The name must be in the INVITE, spelled as there.
    auto line = [&](const char* name) {
        const size_t at = head.find(std::string("\r\n") + name + ": ");
        return head.substr(at + 2, head.find("\r\n", at + 2) - at);
    };
    // Via and CSeq go back unchanged because a client transaction matches an answer by its branch
    // and CSeq method. The tag is inserted two characters before the end of To, ahead of the CRLF.
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                "SIP/2.0 486 Busy Here\r\n" + line("Via") + line("From") +
                    line("To").insert(line("To").size() - 2, ";tag=peer") + line("Call-ID") + line("CSeq") +
                    "Reason: Q.850;cause=17;text=\"busy\"\r\nContent-Length: 0\r\n\r\n");
    const std::string ack = peer.Next();
    EXPECT_EQ(ack.rfind("ACK ", 0), 0u) << ack;
    EXPECT_NE(ack.find(branch), std::string::npos) << "the ACK of a non-2xx answer is in its transaction";
    // The To of this ACK comes from the answer, not from the INVITE, which had no tag.
    EXPECT_NE(ack.find(";tag=peer"), std::string::npos);

    const KEvent answer = app.WaitFor(193, 12);
    EXPECT_EQ(answer.Status(), 486);
    // The protocol of Reason is read into name and its cause into number.
    const ssc_header* reason = ssc_parse_header(&answer.handle, SSC_H_REASON, 0, 1);
    ASSERT_NE(reason, nullptr);
    EXPECT_EQ(reason->name, "Q.850");
    EXPECT_EQ(reason->number, 17u);
    const ssc_header* cseq = ssc_parse_header(&answer.handle, SSC_H_CSEQ, 0, 1);
    ASSERT_NE(cseq, nullptr);
    EXPECT_EQ(cseq->method, kInvite);
    const ssc_header* to = ssc_parse_header(&answer.handle, SSC_H_TO, 0, 1);
    ASSERT_NE(to, nullptr);
    EXPECT_EQ(to->tag, "peer");
    EXPECT_EQ(ssc_parse_header(&answer.handle, SSC_H_VIA, 0, 1)->tag, branch);
    // The index counts from 0, and one Via was sent back, so a second one is null.
    EXPECT_EQ(ssc_parse_header(&answer.handle, SSC_H_VIA, 1, 1), nullptr);
    EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 12).code, SSC_CALL_CLOSED_IN);
}

}  // namespace

namespace {

// One request that must fail locally, and the error its session must report.
struct KUnreachableCase {
    const char* name;
    std::string host;
    // Selects both a port without a listener and transport=tcp, as a UDP send would not be refused
    // by a connection.
    bool closedTcpPort;
    // Left empty, the request gets no From header from the test.
    std::string fromDisplay;
    uint16_t error;
};

// Whatever keeps a request from leaving (no address, no connection, a text
// the SIP entity refuses), its session ends at once with its error.
TEST(KSscSession, RequestThatCannotLeaveEndsAtOnceWithItsError) {
    // The .invalid domain is reserved and never resolves, so the first row does not depend on the
    // network.
    const KUnreachableCase cases[] = {
        {"host name", "sip.example.invalid", false, "", 29},
        {"refused TCP connection", "127.0.0.1", true, "", 28},
        // RFC 3261 25.1: a display name with a comma is a quoted-string.
        {"unquoted display name", "127.0.0.1", false, "Smith, John", 19},
    };
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    // Raised before each send, giving the cases 21, 22 and 23 on one application, so that a late
    // event of one case is not taken for the next one's.
    uint16_t connid = 20;
    for (const KUnreachableCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A port that was free a moment ago refuses the connection.
        const uint16_t port = c.closedTcpPort ? KSipp::FreePort(SOCK_STREAM) : 5060;
        KScriptedSipApplication::Send(++connid, SSC_M_ID_INVITE, [&](ssc_handle* h) {
            KScriptedSipApplication::RequestUri(h, c.host, port, c.closedTcpPort ? "transport=tcp" : "");
            if (!c.fromDisplay.empty()) {
                ssc_header* from = ssc_alloc_header_id(h, SSC_H_FROM, 1);
                from->display = c.fromDisplay;
                from->uri.user = "gateway";
                from->uri.host = "127.0.0.1";
            }
        });
        // Status 0 stands for no SIP answer at all: the request is still confirmed to the
        // application, then come the error and the close.
        EXPECT_EQ(app.WaitFor(193, connid).Status(), 0);
        const KEvent error = app.WaitFor(SSC_ERROR_IN, connid);
        // Stops the test before bytes 1 and 2 are read from a shorter payload.
        ASSERT_GE(error.payload.size(), 3u);
        // The error is 16 bits, low byte first: 29 arrives as 0x1D, 0x00.
        EXPECT_EQ(error.payload[1] | error.payload[2] << 8, c.error);
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, connid).code, SSC_CALL_CLOSED_IN);
    }
}

}  // namespace
