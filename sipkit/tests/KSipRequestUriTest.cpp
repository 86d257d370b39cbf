// The Request-URI of a received request: a tel URI (RFC 3966) is read as
// its number and reaches the application, which places calls to it; a
// request of any other Request-URI gets a final answer of its own.
#include <gtest/gtest.h>

#include <string>

#include "KCallDialogFixture.h"
#include "sipkit/KSipText.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

std::string Invite(const std::string& uri, const std::string& to, const std::string& via,
                   const std::string& id = "tel1") {
    return "INVITE " + uri + " SIP/2.0\r\nVia: SIP/2.0/UDP " + via + ";branch=z9hG4bK" + id +
           "\r\nFrom: <sip:a@" + via + ">;tag=a1\r\nTo: <" + to + ">\r\nCall-ID: " + id +
           "\r\nCSeq: 1 INVITE\r\nContact: <sip:a@" + via +
           ">\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
}

// What the reader keeps of a tel URI (the number as its user part, no
// host) prints into text that reads back the same; a tel URI that names a
// host or holds no number is refused.
TEST(KSipRequestUri, TelUriIsReadAsItsNumberAndPrintsBack) {
    const struct {
        const char* uri;
        bool parses;
        const char* user;
        const char* params;
    } kCases[] = {
        {"tel:+15551234", true, "+15551234", ""},
        {"TEL:+1-555-123-4;ext=12", true, "+1-555-123-4", "ext=12"},
        {"tel:5551234;phone-context=+1", true, "5551234", "phone-context=+1"},
        {"tel:*21;phone-context=example.com", true, "*21", "phone-context=example.com"},
        {"tel:%2B15551234", true, "+15551234", ""},
        {"tel:+1555@example.com", false, "", ""},
        {"tel:+1555:secret", false, "", ""},
        {"tel:", false, "", ""},
        {"tel:+", false, "", ""},
        {"tel:+1555x", false, "", ""},
        {"sip:+15551234@example.com;user=phone", true, "+15551234", "user=phone"},
    };
    for (const auto& c : kCases) {
        const std::string text = Invite(c.uri, c.uri, "192.0.2.1:5060");
        KSipText sip;
        ASSERT_EQ(ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip),
                  c.parses)
            << c.uri;
        if (!c.parses)
            continue;
        EXPECT_EQ(sip.uri.user, c.user) << c.uri;
        EXPECT_EQ(sip.uri.params, c.params) << c.uri;
        EXPECT_EQ(sip.to.uri.Text(), sip.uri.Text()) << c.uri;
        const std::string printed = sip.Print();
        KSipText again;
        ASSERT_TRUE(ParseSipText(reinterpret_cast<const uint8_t*>(printed.data()), printed.size(), again))
            << printed;
        EXPECT_EQ(again.uri.Text(), sip.uri.Text()) << c.uri;
        EXPECT_EQ(again.to.Text(), sip.to.Text()) << c.uri;
    }
}

class KSipRequestUriWire : public KCallDialogFixture {};

// Over UDP: the INVITE to a number reaches the application with the number
// as the Request-URI's user part, and the application's refusal goes back;
// a Request-URI the kit cannot read or serve is answered at once.
TEST_F(KSipRequestUriWire, EveryInviteGetsAFinalAnswer) {
    const struct {
        const char* uri;
        const char* to;
        const char* status;  // answered by the kit; "" when the application answers
    } kCases[] = {
        {"tel:+15551234", "tel:+15551234", ""},
        {"tel:5551234;phone-context=+1", "sip:x@127.0.0.1", ""},
        {"tel:+1555@example.com", "sip:x@127.0.0.1", "400"},
        {"mailto:x@example.com", "sip:x@127.0.0.1", "416"},
    };
    int row = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.uri);
        Send(Invite(c.uri, c.to, me, "tel" + std::to_string(++row)));
        if (*c.status) {
            const std::string answer = peer.Next();
            EXPECT_EQ(answer.substr(0, 12), std::string("SIP/2.0 ") + c.status + " ") << answer;
            EXPECT_EQ(HeaderValue(answer, "CSeq"), "1 INVITE");
            continue;
        }
        const KEvent in = app->WaitFor(kInvite + kIn);
        ASSERT_EQ(in.code, kInvite + kIn);
        const ssc_header* uri = nullptr;
        for (const ssc_header& h : in.handle.headers)
            if (h.id == SSC_H_REQUEST_URI)
                uri = &h;
        ASSERT_NE(uri, nullptr);
        const std::string number = std::string(c.uri).substr(4, std::string(c.uri).find(';') - 4);
        EXPECT_EQ(uri->uri.scheme, "tel");
        EXPECT_EQ(uri->uri.user, number);
        EXPECT_EQ(uri->uri.host, "");
        KScriptedSipApplication::Send(in.ces, SSC_M_ID_CLOSE_SESSION, [](ssc_handle* h) {
            KScriptedSipApplication::Status(h, 404);
        });
        const std::string answer = peer.Next();
        EXPECT_EQ(answer.rfind("SIP/2.0 404 ", 0), 0u) << answer;
    }
}

}  // namespace
