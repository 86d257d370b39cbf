// The headers the record keeps by name and value: the value as Sofia prints
// the header back, whichever form the text gave it in (the kit writes the
// common ones itself, and must write what Sofia's printer would).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sipkit/KSipText.h"

using namespace sipkit;

namespace {

using KHeaders = std::vector<std::pair<std::string, std::string>>;

std::string Invite(const std::string& lines) {
    return "INVITE sip:x@example.com SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 192.0.2.1;branch=z9hG4bKa\r\n"
           "From: <sip:a@example.com>;tag=1\r\nTo: <sip:x@example.com>\r\n"
           "Call-ID: c@example.com\r\nCSeq: 1 INVITE\r\n" +
           lines + "\r\nContent-Length: 0\r\n\r\n";
}

bool Parses(const std::string& text, KSipText& sip) {
    return ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip);
}

TEST(KSipOtherHeaders, ValuesAreKeptAsSofiaPrintsThem) {
    const struct {
        std::string lines;
        KHeaders kept;
    } kCases[] = {
        {"Allow: INVITE,ACK ,  BYE", {{"Allow", "INVITE, ACK, BYE"}}},
        {"Allow:", {{"Allow", ""}}},
        {"Allow: , ,INVITE,,ACK ,", {{"Allow", "INVITE, ACK"}}},
        {"Allow: INVITE, invite ,ACK\r\nallow: BYE,\r\n  INVITE", {{"Allow", "INVITE, invite, ACK, BYE, INVITE"}}},
        {"k: timer,100rel", {{"Supported", "timer, 100rel"}}},
        // Sofia joins the lines of a list header into the first.
        {"Require: 100rel\r\nRequire: timer , replaces", {{"Require", "100rel, timer, replaces"}}},
        {"Proxy-Require: sec-agree\r\nUnsupported: foo,bar",
         {{"Proxy-Require", "sec-agree"}, {"Unsupported", "foo, bar"}}},
        {"Session-Expires: 01800 ; refresher=uac", {{"Session-Expires", "1800;refresher=uac"}}},
        {"x: 1800", {{"Session-Expires", "1800"}}},
        {"Min-SE: 0090 ;a;b=c", {{"Min-SE", "90;a;b=c"}}},
        {"User-Agent: Example  Phone/4.2 (x)\r\nServer: S/1",
         {{"User-Agent", "Example  Phone/4.2 (x)"}, {"Server", "S/1"}}},
        {"Subject:  hello  world ", {{"Subject", "hello  world"}}},
        {"s: compact", {{"Subject", "compact"}}},
        {"Organization: Example, Inc.\r\nPriority: urgent",
         {{"Organization", "Example, Inc."}, {"Priority", "urgent"}}},
        {"P-Asserted-Identity: <sip:alice@example.com>\r\nX-Thing:  raw ,value",
         {{"P-Asserted-Identity", "<sip:alice@example.com>"}, {"X-Thing", "raw ,value"}}},
        // Name-addr values: a display name then one space, the URI in angle
        // brackets with Sofia's escapes resolved, each entry of a list a
        // header of its own.
        {"Route: <sip:a@b;lr>, \"Alice x\" <sip:c@[::1]:5060;x=%41?h=1>;p=\"q;r\";z",
         {{"Route", "<sip:a@b;lr>"}, {"Route", "\"Alice x\" <sip:c@[::1]:5060;x=A?h=1>;p=\"q;r\";z"}}},
        {"Record-Route: Bob <SIP:b%41%3d@h>\r\nRecord-Route: \"\" <sips:u:pw@[2001:db8::1]:5061;lr>",
         {{"Record-Route", "Bob <SIP:bA=@h>"}, {"Record-Route", "\"\" <sips:u:pw@[2001:db8::1]:5061;lr>"}}},
        {"Path: <tel:+1-23;phone-context=x>;a;b=c\r\nService-Route: <sip:orig@scscf.example.net;lr>",
         {{"Path", "<tel:+1-23;phone-context=x>;a;b=c"}, {"Service-Route", "<sip:orig@scscf.example.net;lr>"}}},
        {"r: \"C\\\"D\" <sip:c@example.org?Replaces=12%40h%3Bto-tag%3D7>;method=INVITE",
         {{"Refer-To", "\"C\\\"D\" <sip:c@example.org?Replaces=12%40h%3Bto-tag%3D7>;method=INVITE"}}},
        {"b: <sip:alice@example.com>;cid=\"x@y\";z", {{"Referred-By", "<sip:alice@example.com>;cid=\"x@y\";z"}}},
        // Read without angle brackets, or with a URI the kit does not
        // write: printed by Sofia as it reads.
        {"Refer-To: sip:a@b;method=INVITE", {{"Refer-To", "sip:a@b;method=INVITE"}}},
        {"Refer-To: <http://example.org/a/b#f>", {{"Refer-To", "<http://example.org/a/b#f>"}}},
        // The longest value the record keeps, and one longer, left out.
        {"Allow: " + std::string(4095, 'A'), {{"Allow", std::string(4095, 'A')}}},
        {"Allow: " + std::string(4096, 'A'), {}},
        {"Route: <sip:" + std::string(4087, 'a') + "@h>", {{"Route", "<sip:" + std::string(4087, 'a') + "@h>"}}},
        {"Route: <sip:" + std::string(4088, 'a') + "@h>", {}},
        {"Subject: " + std::string(5000, 'a') + "\r\nAllow: " + std::string(5000, 'A') +
             "\r\nSession-Expires: 1;" + std::string(5000, 'p') + "\r\nServer: S/1",
         {{"Server", "S/1"}}},
    };
    for (const auto& c : kCases) {
        KSipText sip;
        ASSERT_TRUE(Parses(Invite(c.lines), sip)) << c.lines;
        EXPECT_EQ(sip.headers, c.kept) << c.lines;
    }
}

// A list header whose items are not all tokens is no list Sofia reads: the
// message is refused, not kept with some of the items.
TEST(KSipOtherHeaders, AListOfWhatIsNoTokenIsRefused) {
    for (const char* lines : {"Allow: INVITE ACK", "Allow: \"INVITE\"", "Allow: INV;ITE", "k: timer,(x)"}) {
        KSipText sip;
        EXPECT_FALSE(Parses(Invite(lines), sip)) << lines;
    }
}

}  // namespace
