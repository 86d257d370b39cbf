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
        // The longest value the record keeps, and one longer, left out.
        {"Allow: " + std::string(4095, 'A'), {{"Allow", std::string(4095, 'A')}}},
        {"Allow: " + std::string(4096, 'A'), {}},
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

}  // namespace
