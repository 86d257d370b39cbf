// RFC 4475 torture messages and the RFC 3261 25.1 grammar of the header
// parts they stress, through the kit's reading of received text; and the
// "intmeth" request of RFC 4475 3.1.1.4 sent to the kit as it stands.
#include <gtest/gtest.h>

#include <string>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "sipkit/KSipText.h"
#include "sipkit/KSipUasChecks.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// RFC 4475 3.1.1.4 byte for byte: the To display quotes BEL, NUL and DEL,
// the From parameter value is a quoted UTF-8 string, the Call-ID holds
// every word character of RFC 3261 25.1.
std::string Intmeth(const std::string& via = "SIP/2.0/TCP host1.example.com") {
    std::string text =
        "!interesting-Method0123456789_*+`.%indeed'~ "
        "sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*:&it+has=1,weird!*pas$wo~d_too."
        "(doesn't-it)@example.com SIP/2.0\r\n"
        "Via: " + via + ";branch=z9hG4bK-.!%66*_+`'~\r\n"
        "To: \"BEL:\\\x07 NUL:\\";
    text.push_back('\0');
    text +=
        " DEL:\\\x7F\" <sip:1_unusual.URI~(to-be!sure)&isn't+it$/crazy?,/;;*@example.com>\r\n"
        "From: token1~` token2'+_ token3*%!.- <sip:mundane@example.com>;"
        "fromParam''~+*_!.-%=\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89"
        "\xD0\xB8\xD0\xB9\";tag=_token~1'+`*%!-.\r\n"
        "Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{\r\n"
        "CSeq: 139122385 !interesting-Method0123456789_*+`.%indeed'~\r\n"
        "Max-Forwards: 255\r\n"
        "extensionHeader-!.%*+_`'~: \xEF\xBB\xBF\xE5\xA4\xA7\xE5\x81\x9C\xE9\x9B\xBB\r\n"
        "Content-Length: 0\r\n\r\n";
    return text;
}

bool Parses(const std::string& text, KSipText& sip) {
    return ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip);
}

TEST(KSipTorture, IntmethIsReadWithAStandInMethodAndKeepsItsHeaders) {
    const std::string text = Intmeth();
    KSipText sip;
    // Sofia reads no method with '+' or '`'.
    ASSERT_FALSE(Parses(text, sip));
    std::string method;
    const std::string readable =
        WithStandInMethod(reinterpret_cast<const uint8_t*>(text.data()), text.size(), method);
    EXPECT_EQ(method, "!interesting-Method0123456789_*+`.%indeed'~");
    ASSERT_TRUE(Parses(readable, sip)) << readable;
    EXPECT_EQ(sip.callId, "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{");
    EXPECT_EQ(sip.from.params,
              "fromParam''~+*_!.-%=\"\xD1\x80\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x82\xD0\xB0\xD1\x8E\xD1\x89"
              "\xD0\xB8\xD0\xB9\"");
    EXPECT_EQ(sip.from.tag, "_token~1'+`*%!-.");
    EXPECT_EQ(sip.from.display, "token1~` token2'+_ token3*%!.-");
    EXPECT_EQ(sip.to.display, "\"BEL:\\? NUL:\\? DEL:\\?\"");
    EXPECT_EQ(sip.maxForwards, 255);
    ASSERT_EQ(sip.via.size(), 1u);
    EXPECT_EQ(sip.via.front().branch, "z9hG4bK-.!%66*_+`'~");
}

// One header of a plain OPTIONS replaced: what the grammar takes is kept,
// what it refuses is refused.
TEST(KSipTorture, CallIdAndAddressParametersFollowTheGrammar) {
    struct Case {
        const char* header;  // replaces the From or Call-ID line
        bool parses;
    } cases[] = {
        {"Call-ID: intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{", true},
        {"Call-ID: a<b>\"c\"", true},
        {"Call-ID: a@b@c", false},        // one "@" at most
        {"Call-ID: @b", false},           // a word on each side
        {"Call-ID: a@", false},
        {"Call-ID: a;b", false},          // not a word character
        {"Call-ID: a,b", false},
        {"Call-ID: a=b", false},
        {"From: <sip:a@example.com>;p=\"quoted; with \\\" and UTF-8 \xC3\xA9\";tag=1", true},
        {"From: <sip:a@example.com>;p=token;q;r=192.0.2.1;s=[2001:db8::1];tag=1", true},
        {"From: <sip:a@example.com>;p=\"\";tag=1", true},
        {"From: <sip:a@example.com>;p=\"open;tag=1", false},       // unterminated
        {"From: <sip:a@example.com>;p=\"\\\x07\";tag=1", false},   // quoted control
        {"From: <sip:a@example.com>;p=\"\xC3\";tag=1", false},     // cut UTF-8
        {"From: <sip:a@example.com>;p=a\"b;tag=1", false},         // DQUOTE in a token
        {"From: <sip:a@example.com>;p=a,b;tag=1", false},
        {"From: <sip:a@example.com>;p=;tag=1", false},             // EQUAL needs a value
        {"From: <sip:@example.com>;tag=1", false},                 // an empty user part
        {"From: <sip:@example.com;p@q>;tag=1", false},
        {"From: <sip:a@example.com/x>;tag=1", false},              // no path in a SIP URI
        {"From: <sip:a@example.com>;tag=1;tag", false},            // a tag has a value
        {"From: <sip:a@example.com>;tag=;tag=1", false},
        {"From: <sip:a@example.com>;tag=1;tag=1", true},           // the tag appended again
    };
    for (const Case& c : cases) {
        const std::string line = c.header;
        const bool from = line.rfind("From", 0) == 0;
        const std::string text = "OPTIONS sip:x@example.com SIP/2.0\r\n"
                                 "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKtorture\r\n" +
                                 (from ? line : "From: <sip:a@example.com>;tag=1") +
                                 "\r\nTo: <sip:x@example.com>\r\n" +
                                 (from ? "Call-ID: plain@example.com" : line) +
                                 "\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        KSipText sip;
        EXPECT_EQ(Parses(text, sip), c.parses) << line;
        if (!c.parses)
            continue;
        // What the kit keeps prints into text that reads back the same.
        KSipText again;
        ASSERT_TRUE(Parses(sip.Print(), again)) << line;
        EXPECT_EQ(again.callId, sip.callId) << line;
        EXPECT_EQ(again.from.params, sip.from.params) << line;
    }
}

// Headers of name-addr grammar kept as Sofia prints them: a display name
// that is no token nor quoted-string before the '<' is refused with the
// message, never kept in a print that reads back as nothing; what is kept
// reads back the same.
TEST(KSipTorture, NameAddrHeadersReadBackOrTheMessageIsRefused) {
    const struct {
        const char* header;
        bool parses;
    } kCases[] = {
        {"Refer-To:\xE9<sip:2000@192.0.2.2:5070?Foo=bar>", false},
        {"Refer-To: \xC3\xA9<sip:2000@192.0.2.2:5070?Foo=bar>", false},
        {"Refer-To: \xC3\xA9 <sip:2000@192.0.2.2>", false},
        {"Refer-To: \"\xC3\xA9\" <sip:2000@192.0.2.2:5070?Foo=bar>", true},
        {"Refer-To: <sip:2000@192.0.2.2:5070?Foo=bar>;x=1", true},
        {"Refer-To: sip:2000@192.0.2.2", true},
        {"Referred-By: \xE9<sip:a@192.0.2.2?Foo=bar>", false},
        {"Referred-By: Alice <sip:a@192.0.2.2>;cid=\"x@y\"", true},
        {"Route: \xE9<sip:p@192.0.2.3;lr?Foo=bar>", false},
        {"Record-Route: <sip:p@192.0.2.3;lr>, <sip:q@192.0.2.4;lr>", true},
        // A path Sofia prints run into the host; one after an authority.
        {"Path: z:SIP/BB\xC6\xBD", false},
        {"Route: <sip:p@192.0.2.3/x;lr>", false},
        {"Refer-To: <http://192.0.2.5/doc/a.html>", true},
        // A fragment that would close the brackets the print puts around it.
        {"Path: i:50#>", false},
        {"Refer-To: <http://192.0.2.5/doc/a.html#part>", true},
    };
    for (const auto& c : kCases) {
        const std::string text = std::string("REFER sip:x@example.com SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKna\r\n"
                                             "From: <sip:a@example.com>;tag=1\r\nTo: <sip:x@example.com>\r\n"
                                             "Call-ID: na@example.com\r\nCSeq: 1 REFER\r\n") +
                                 c.header + "\r\nContent-Length: 0\r\n\r\n";
        KSipText sip;
        bool answerable = false;
        EXPECT_EQ(ParseSipText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), sip,
                               &answerable),
                  c.parses)
            << c.header;
        EXPECT_TRUE(answerable) << c.header << ": refused with a response";
        if (!c.parses)
            continue;
        KSipText again;
        ASSERT_TRUE(Parses(sip.Print(), again)) << c.header;
        EXPECT_EQ(again.headers, sip.headers) << c.header;
    }
}

// The Content-Type is the type of the body the record keeps: without a
// body (a Content-Length of 0, whatever bytes follow) there is none to keep.
TEST(KSipTorture, TheContentTypeIsKeptWithItsBody) {
    const struct {
        const char* lines;  // Content-Type, Content-Length and the bytes after the blank line
        const char* type;
        const char* body;
    } kCases[] = {
        {"Content-Type: application/sdp\r\nContent-Length: 4\r\n\r\nv=0\n", "application/sdp", "v=0\n"},
        {"Content-Type: application/sdp\r\nContent-Length: 0\r\n\r\nv=0\n", "", ""},
        {"Content-Type: application/sdp\r\nContent-Length: 0\r\n\r\n", "", ""},
        {"Content-Type: multipart/mixed;boundary=b1\r\nContent-Length: 2\r\n\r\nab", "multipart/mixed;boundary=b1",
         "ab"},
    };
    for (const auto& c : kCases) {
        const std::string text = std::string("INVITE sip:x@example.com SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKct\r\n"
                                             "From: <sip:a@example.com>;tag=1\r\nTo: <sip:x@example.com>\r\n"
                                             "Call-ID: ct@example.com\r\nCSeq: 1 INVITE\r\n") +
                                 c.lines;
        KSipText sip;
        ASSERT_TRUE(Parses(text, sip)) << c.lines;
        EXPECT_EQ(sip.contentType, c.type) << c.lines;
        EXPECT_EQ(sip.body, c.body) << c.lines;
        KSipText again;
        ASSERT_TRUE(Parses(sip.Print(), again)) << c.lines;
        EXPECT_EQ(again.contentType, sip.contentType) << c.lines;
        EXPECT_EQ(again.body, sip.body) << c.lines;
    }
}

// A record read into again holds the new message alone, as a fresh one
// does: nothing of the one before (its Request-URI, second Via, Contacts,
// Expires, headers, body) is left in it.
TEST(KSipTorture, ARecordReadIntoAgainHoldsOnlyTheNewMessage) {
    const std::string invite =
        "INVITE sip:x@example.com;user=phone SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKr1;rport\r\nVia: SIP/2.0/TCP 192.0.2.9\r\n"
        "Max-Forwards: 70\r\nFrom: \"A\" <sip:a@example.com>;tag=1\r\nTo: <sip:x@example.com>;tag=2\r\n"
        "Call-ID: r1@example.com\r\nCSeq: 1 INVITE\r\nContact: <sip:a@192.0.2.1>;expires=60\r\n"
        "Expires: 30\r\nSupported: timer\r\nX-Any: thing\r\nContent-Type: application/sdp\r\n"
        "Content-Length: 4\r\n\r\nv=0\n";
    const std::string response = "SIP/2.0 180 Ringing\r\nVia: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKr2\r\n"
                                 "From: <sip:b@example.com>;tag=3\r\nTo: <sip:y@example.com>\r\n"
                                 "Call-ID: r2@example.com\r\nCSeq: 2 INVITE\r\nContent-Length: 0\r\n\r\n";
    // Without Via: session control's reading of the SIP entity's print.
    const std::string bare = "OPTIONS sip:z@example.com SIP/2.0\r\nCall-ID: r3\r\nCSeq: 3 OPTIONS\r\n"
                             "From: <sip:c@example.com>\r\nTo: <sip:z@example.com>\r\nContent-Length: 0\r\n\r\n";
    const std::string* const kOrders[][2] = {
        {&invite, &response}, {&response, &invite}, {&invite, &bare}, {&invite, &invite}};
    for (const auto& order : kOrders) {
        KSipText reused, fresh;
        ASSERT_TRUE(ParseSipText(reinterpret_cast<const uint8_t*>(order[0]->data()), order[0]->size(), reused,
                                 nullptr, true));
        ASSERT_TRUE(ParseSipText(reinterpret_cast<const uint8_t*>(order[1]->data()), order[1]->size(), reused,
                                 nullptr, true));
        ASSERT_TRUE(ParseSipText(reinterpret_cast<const uint8_t*>(order[1]->data()), order[1]->size(), fresh,
                                 nullptr, true));
        SCOPED_TRACE(order[1]->substr(0, order[1]->find('\r')));
        EXPECT_EQ(reused.Print(), fresh.Print());
        EXPECT_EQ(reused.uri.Text(), fresh.uri.Text());
        EXPECT_EQ(reused.headers, fresh.headers);
        EXPECT_EQ(reused.contentType, fresh.contentType);
        EXPECT_EQ(reused.status, fresh.status);
    }
}

// Every field of a record, those Print() leaves out included (the URI of a
// response, the type of no body).
std::string Fields(const KSipText& t) {
    std::string out = t.Print() + "|" + std::to_string(t.request) + "|" + t.method + "|" + t.uri.Text() + "|" +
                      std::to_string(t.status) + "|" + t.phrase + "|" + t.contentType + "|" + t.from.Text() +
                      "|" + t.to.Text() + "|" + std::to_string(t.uri.port);
    for (const KSipVia& v : t.via)
        out += "|" + v.Text();
    for (const KSipAddress& c : t.contact)
        out += "|" + c.Text();
    return out;
}

// The receive path reads every message into one record: after messages of
// every other shape (more or fewer Vias, Contacts and headers, a request or
// a response, a field missing, a refusal part way or before anything is
// read) it holds what a fresh record holds, and the read says the same.
TEST(KSipTorture, AReusedRecordReadsEachShapeAsAFreshOne) {
    const std::string head = "INVITE sip:x@example.com;user=phone SIP/2.0\r\n";
    const std::string twoVias = "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-first-of-two-vias;rport\r\n"
                                "Via: SIP/2.0/TCP proxy-two.example.com;branch=z9hG4bK-second-via-here\r\n";
    const std::string oneVia = "Via: SIP/2.0/UDP 192.0.2.7;branch=z9hG4bK-only\r\n";
    const std::string dialog = "From: \"Alice Example\" <sip:alice@example.com>;tag=9fxced76sl\r\n"
                               "To: <sip:+551132221234@gw.example.net;user=phone>\r\n"
                               "Call-ID: 3848276298220188511@198.51.100.7\r\nCSeq: 1 INVITE\r\n";
    const std::string many = "Contact: <sip:alice@198.51.100.7:5060;transport=udp>;expires=60\r\n"
                             "Contact: \"Second Contact Name\" <sip:bob@198.51.100.8>\r\n"
                             "Allow: INVITE, ACK, CANCEL, BYE, OPTIONS, INFO, REFER, NOTIFY\r\n"
                             "Supported: replaces, timer, 100rel\r\nSession-Expires: 1800;refresher=uac\r\n"
                             "User-Agent: ExamplePhone/4.2.1 (build 1234)\r\n"
                             "P-Asserted-Identity: <sip:alice@example.com>\r\nX-Long-Extension-Name: v\r\n";
    const std::string sdp = "Content-Type: application/sdp\r\nContent-Length: 24\r\n\r\n"
                            "v=0\r\no=- 1 1 IN IP4 a\r\n";
    const std::string none = "Content-Length: 0\r\n\r\n";
    const struct {
        const char* shape;
        std::string text;
        bool withoutVia;
        bool read;  // what the read says of it
    } kRows[] = {
        {"every part", head + twoVias + "Max-Forwards: 70\r\nExpires: 30\r\n" + dialog + many + sdp, false, true},
        {"the same again", head + twoVias + "Max-Forwards: 70\r\nExpires: 30\r\n" + dialog + many + sdp, false,
         true},
        {"fewer Vias, Contacts and headers, no body",
         head + oneVia + dialog + "Contact: <sip:c@192.0.2.7>\r\nX-Short: 1\r\n" + none, false, true},
        {"a response after a request",
         "SIP/2.0 180 Ringing\r\n" + oneVia + dialog + "Supported: timer\r\n" + none, false, true},
        {"From missing: refused, answerable",
         head + oneVia + "To: <sip:x@example.com>\r\nCall-ID: m@example.com\r\nCSeq: 1 INVITE\r\n" + none,
         false, false},
        {"every part once more", head + twoVias + dialog + many + sdp, false, true},
        {"refused at its third other header",
         head + oneVia + dialog + "Allow: INVITE\r\nX-Kept: one kept before\r\n"
                                  "Route: \xE9<sip:p@192.0.2.3;lr?Foo=bar>\r\nX-After: never read\r\n" + none,
         false, false},
        {"no SIP message", "this is no SIP message at all\r\n\r\n", false, false},
        {"three Vias and Contacts, more than any before",
         head + twoVias + oneVia + dialog + "Contact: <sip:c@192.0.2.9>, <sip:d@192.0.2.10>, <sip:e@192.0.2.11>\r\n" +
             none,
         false, true},
        {"without Via, as session control reads", head + dialog + none, true, true},
        {"nothing at all", "", false, false},
        {"a Contact-less response with a body", "SIP/2.0 200 OK\r\n" + oneVia + dialog + sdp, false, true},
    };
    KSipText reused;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.shape);
        const auto* bytes = reinterpret_cast<const uint8_t*>(row.text.data());
        KSipText fresh;
        bool freshAnswerable = false, reusedAnswerable = false;
        const bool freshRead = ParseSipText(bytes, row.text.size(), fresh, &freshAnswerable, row.withoutVia);
        EXPECT_EQ(freshRead, row.read);
        EXPECT_EQ(ParseSipText(bytes, row.text.size(), reused, &reusedAnswerable, row.withoutVia), freshRead);
        EXPECT_EQ(reusedAnswerable, freshAnswerable);
        EXPECT_EQ(Fields(reused), Fields(fresh));
        EXPECT_EQ(reused.headers, fresh.headers);
    }
}

// RFC 4475 3.1.2.7: a Max-Forwards above 255 is read as absent, an Expires
// beyond the record's room as the longest it holds; either way what is
// kept reads back the same.
TEST(KSipTorture, ScalarsOutOfRangeAreKeptInAFormThatReadsBack) {
    const struct {
        const char* lines;
        int maxForwards;
        int expires;
    } kCases[] = {
        {"Max-Forwards: 255\r\nExpires: 2147483647", 255, 2147483647},
        {"Max-Forwards: 256\r\nExpires: 3000000000", -1, 2147483647},
        {"Max-Forwards: 3166666665\r\nExpires: 0", -1, 0},
    };
    for (const auto& c : kCases) {
        const std::string text = std::string("REGISTER sip:example.com SIP/2.0\r\n"
                                             "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bKsc\r\n"
                                             "From: <sip:a@example.com>;tag=1\r\nTo: <sip:a@example.com>\r\n"
                                             "Call-ID: sc@example.com\r\nCSeq: 1 REGISTER\r\n") +
                                 c.lines + "\r\nContent-Length: 0\r\n\r\n";
        KSipText sip;
        ASSERT_TRUE(Parses(text, sip)) << c.lines;
        EXPECT_EQ(sip.maxForwards, c.maxForwards) << c.lines;
        EXPECT_EQ(sip.expires, c.expires) << c.lines;
        KSipText again;
        ASSERT_TRUE(Parses(sip.Print(), again)) << c.lines;
        EXPECT_EQ(again.maxForwards, sip.maxForwards) << c.lines;
        EXPECT_EQ(again.expires, sip.expires) << c.lines;
    }
}

// RFC 3261 20.42: a Via names its branch once, with a value; the kit keeps
// what reads back the same from the text it prints.
TEST(KSipTorture, AViaReadsWithOneBranchOfAValue) {
    const struct {
        std::string via;
        bool read;
    } kCases[] = {
        {"SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bK1;rport", true},
        {"SIP/2.0/UDP 192.0.2.2:5060;BRANCH=z9hG4bK1;branchy=2", true},
        {"SIP/2.0/UDP 192.0.2.2:5060;branch;branch=z9", false},
        {"SIP/2.0/UDP 192.0.2.2:5060;branch=z9;branch=z9hG4bK2", false},
        {"SIP/2.0/UDP 192.0.2.2:5060;rport;branch", false},
        {"SIP/2.0/UDP 192.0.2.2:5060;branch=", false},
    };
    for (const auto& c : kCases) {
        const std::string text = "OPTIONS sip:x@example.com SIP/2.0\r\nVia: " + c.via +
                                 "\r\nFrom: <sip:a@example.com>;tag=1\r\nTo: <sip:x@example.com>\r\n"
                                 "Call-ID: v1@example.com\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
        KSipText sip;
        ASSERT_EQ(Parses(text, sip), c.read) << c.via;
        if (!c.read)
            continue;
        KSipText again;
        ASSERT_TRUE(Parses(sip.Print(), again)) << c.via;
        ASSERT_EQ(again.via.size(), 1u) << c.via;
        EXPECT_EQ(again.via[0].Text(), sip.via[0].Text()) << c.via;
    }
}

// RFC 3261 8.2.1: the unknown method is answered 501 before the headers
// are inspected; the application sees nothing.
// RFC 3261 20.10: a Contact names a URI with its scheme; one without is
// refused, not kept as a sip URI of some other host.
TEST(KSipTorture, AContactWithoutASchemeIsRefused) {
    const auto withContact = [](const std::string& method, const std::string& contact) {
        return method + " sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 192.0.2.2;branch=z9hG4bKc1\r\n"
               "From: <sip:a@192.0.2.2>;tag=1\r\nTo: <sip:x@127.0.0.1>\r\nCall-ID: c1\r\nCSeq: 1 " +
               method + "\r\nContact: " + contact + "\r\nContent-Length: 0\r\n\r\n";
    };
    const struct {
        std::string method, contact;
        bool read;
    } kCases[] = {
        {"INVITE", "<si?ap@192.0.2.2/x>", false},
        {"INVITE", "<sip:ap@192.0.2.2>, <si?ap@192.0.2.2/x>", false},
        {"INVITE", "<sip:ap@192.0.2.2;transport=tcp>", true},
    };
    for (const auto& c : kCases) {
        KSipText sip;
        EXPECT_EQ(Parses(withContact(c.method, c.contact), sip), c.read) << c.contact;
    }
}

TEST(KSipTorture, IntmethGets501AndReachesNoApplication) {
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    KRawPeer peer;
    peer.SendTo(KScriptedSipApplication::LocalPort('U'),
                Intmeth("SIP/2.0/UDP 127.0.0.1:" + std::to_string(peer.port)));
    const std::string answer = peer.Next();
    EXPECT_EQ(answer.rfind("SIP/2.0 501 ", 0), 0u) << answer;
    EXPECT_EQ(HeaderOf(answer, "Call-ID"), "intmeth.word%ZK-!.*_+'@word`~)(><:\\/\"][?}{");
    EXPECT_EQ(HeaderOf(answer, "CSeq"), "139122385 !interesting-Method0123456789_*+`.%indeed'~");
    EXPECT_EQ(answer.find('\0'), std::string::npos);
    EXPECT_TRUE(app.Codes().size() <= 2) << "no event for a refused request";
}

}  // namespace

namespace {

// RFC 4475 3.1.2.10 (blanks after the version) and lines ended by LF alone
// (RFC 3261 7.5) are read as SIP/2.0: answered, never with 505, which only
// another version gets.
TEST(KSipTorture, TheVersionIsReadWithoutTrailingBlanksOrCarriageReturns) {
    KScriptedSipApplication app;
    ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
    app.SetScript([](const KEvent& e) {
        if (e.code == kOptions + kIn)
            KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                          [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
    });
    KRawPeer peer;
    const std::string me = "127.0.0.1:" + std::to_string(peer.port);
    const auto options = [&](const std::string& version, const std::string& eol, int n) {
        std::string text = "OPTIONS sip:x@127.0.0.1 " + version + eol + "Via: SIP/2.0/UDP " + me +
                           ";branch=z9hG4bKver" + std::to_string(n) + eol + "From: <sip:a@" + me +
                           ">;tag=" + std::to_string(n) + eol + "To: <sip:x@127.0.0.1>" + eol +
                           "Call-ID: ver" + std::to_string(n) + eol + "CSeq: 1 OPTIONS" + eol +
                           "Max-Forwards: 70" + eol + "Content-Length: 0" + eol + eol;
        return text;
    };
    const struct {
        const char* what;
        std::string text;
        const char* status;
    } kCases[] = {
        {"blanks after the version", options("SIP/2.0 \t ", "\r\n", 1), "200"},
        {"lines ended by LF", options("SIP/2.0", "\n", 2), "200"},
        {"another version", options("SIP/3.0", "\r\n", 3), "505"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        peer.SendTo(KScriptedSipApplication::LocalPort('U'), c.text);
        const std::string answer = peer.Next();
        EXPECT_EQ(answer.substr(0, 12), std::string("SIP/2.0 ") + c.status + " ") << answer;
    }
}

}  // namespace
