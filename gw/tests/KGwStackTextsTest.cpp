// The texts of the stack's codes and the reports of stack management: each
// report kind decoded from its payload bytes, logged, and the statistics
// kept for the connection they name.

#include "gw/tests/KGwTestSupport.h"
#include "sipkit/KSipMessage.h"

namespace gwtest {
namespace {

using voip::KGwUserApplication;

// Each table row pairs a lookup function with a code and the exact text it must return, so rows
// for several functions run through one loop. Rows expecting "UNKNOWN" pin the default for a code
// the function has no text for, such as 50 and 23 in SipError2Text.
TEST(KGwStackTexts, CodesAndTheirDefaults) {
    struct Case {
        const char* (*text)(int);
        int code;
        const char* expected;
    } cases[] = {
        {&KGwUserApplication::SipError2Text, 10, "SIP_ERR_MEMORY"},
        {&KGwUserApplication::SipError2Text, 606, "SIP_RET_GLOBAL_NOT_ACCEPTABLE"},
        {&KGwUserApplication::SipError2Text, 50, "UNKNOWN"},
        {&KGwUserApplication::SipError2Text, 23, "UNKNOWN"},
        {&KGwUserApplication::SscError2Text, 117, "SSC_TRANSACTION_ERROR"},
        {&KGwUserApplication::SscReason2Text, 914, "SSC_ERR_RET_REQUEST_TIMEOUT"},
        {&KGwUserApplication::SscMessage2Text, 41, "SSC_PROFILE_REG_CO"},
        {&KGwUserApplication::SscMessage2Text, 228, "SSC_BYE_IN"},
        {&KGwUserApplication::SscMessage2Text, 39, "UNKNOWN"},
        {&KGwUserApplication::SipMessage2Text, 65, "SIP_INVITE_RQ"},
        {&KGwUserApplication::SipMessage2Text, 81, "SIP_UNKNOWN_RQ"},
        {&KGwUserApplication::SipMethod2Text, 80, "PUBLISH"},
        {&KGwUserApplication::SipMethod2Text, 78, "UNKNOWN"},
        {&KGwUserApplication::SipParam2Text, 56, "SIP_TO"},
        {&KGwUserApplication::SipParam2Text, 24, "UNKNOWN"},
        {&KGwUserApplication::SipState2Text, 23, "SIP_STATE_MESSAGE_IN"},
        {&KGwUserApplication::SipEvent2Text, 69, "Transport Connection in error"},
        {&KGwUserApplication::SipEvent2Text, 70, "UNKNOWN"},
    };
    // A failing row prints its code, which is not always enough to find it: 23 stands in two rows,
    // one for SipError2Text and one for SipState2Text. The compared texts tell them apart.
    for (const Case& c : cases)
        EXPECT_STREQ(c.text(c.code), c.expected) << c.code;
    // Codes 606 and 406 share one text here, whereas SipError2Text gives 606 a name of its own.
    EXPECT_STREQ(KGwUserApplication::SipStatusCode2Text(606), "Not Acceptable");
    EXPECT_STREQ(KGwUserApplication::SipStatusCode2Text(406), "Not Acceptable");
    EXPECT_STREQ(KGwUserApplication::SipStatusCode2Text(302), "Moved Temporarily");
    // The default of this lookup is "Unknown" in mixed case, and the comparison is case-sensitive,
    // so it differs from the "UNKNOWN" of the other lookups.
    EXPECT_STREQ(KGwUserApplication::SipStatusCode2Text(199), "Unknown");
    EXPECT_STREQ(KGwUserApplication::SipContentType2Text(84), "text");
    EXPECT_STREQ(KGwUserApplication::SipContentType2Text(66), "UNKNOWN");
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(65, 53), "pelmo_data");
    // The subtype's text depends on both arguments: 42 gives "*" under types 42 and 86 but
    // "UNKNOWN" under 66, a type SipContentType2Text does not know either.
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(42, 72), "UNKNOWN");
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(42, 42), "*");
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(86, 42), "*");
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(66, 42), "UNKNOWN");
    EXPECT_STREQ(KGwUserApplication::SipContentSubtype2Text(73, 56), "t38");
    EXPECT_STREQ(KGwUserApplication::SscDiversionReason2Text(11), "away");
    EXPECT_STREQ(KGwUserApplication::SscDiversionReason2Text(12), "UNKNOWN");
    EXPECT_STREQ(KGwUserApplication::SscDiversionPrivacy2Text(4), "off");
}

// A report as stack management hands it on: entity, kind and code first.
struct KReport {
    // The payload starts as 120 zero bytes, so a field a test leaves alone reads as zero. The code
    // is stored low byte first: 900 would be 0x84, 0x03. With ces 0xFFFF and sapi 255 left as they
    // are, an event report names no transaction.
    KReport(uint8_t entity, uint8_t kind, uint16_t code) : bytes(120, 0) {
        bytes[0] = entity, bytes[1] = kind;
        bytes[2] = uint8_t(code), bytes[3] = uint8_t(code >> 8);
        msg.nai = 0;
        msg.ces = 0xFFFF;
        msg.sapi = 255;
    }
    // No terminator is written; the zero fill ends the text. The caller must keep at + text.size()
    // within the payload: "sip.example.com" at 100 ends before 115.
    KReport& Text(size_t at, const std::string& text) {
        std::copy(text.begin(), text.end(), bytes.begin() + long(at));
        return *this;
    }
    // Stored low byte first, so 0x40001 becomes 01 00 04 00. Four bytes from `at` must exist.
    KReport& Word(size_t at, uint32_t value) {
        for (int n = 0; n < 4; ++n)
            bytes[at + size_t(n)] = uint8_t(value >> (8 * n));
        return *this;
    }
    message msg{};
    std::vector<uint8_t> bytes;
};

class KGwReportTest : public KGwManagerTest {
protected:
    // The lines one report logs.
    std::vector<std::string> Display(KReport& report) {
        // The mark is taken before the call, so the lines returned start with this report's own.
        KLogMark mark;
        manager.DisplayReport(report.msg, report.bytes);
        return mark.Lines();
    }
    // Only the tail of the last line is compared, so whatever the log puts in front does not
    // matter. The size check must come before the subtraction, which would wrap round on a line
    // shorter than the text.
    static bool Ends(const std::vector<std::string>& lines, const std::string& text) {
        return !lines.empty() && lines.back().size() >= text.size() &&
               lines.back().compare(lines.back().size() - text.size(), text.size(), text) == 0;
    }
};

TEST_F(KGwReportTest, SipErrorReportsNameTheParameterOrTheMessage) {
    KReport parameter(126, 'r', 26);
    // Byte 4 is read according to the code: with 26 it names a parameter (56, SIP_TO), with 28
    // below a message (65, SIP_INVITE_RQ).
    parameter.bytes[4] = 56;
    parameter.msg.ces = 12;
    parameter.Text(7, "z9hG4bKab");
    auto lines = Display(parameter);
    EXPECT_TRUE(Ends(lines, "SIP error report: Client trans_id = 12 (branch=z9hG4bKab): "
                            "SIP_ERR_PARAM_MISSING (26) (param = SIP_TO(56))"))
        << lines.back();
    // ces keeps its default and is printed as 65535, sapi 83 turns "Client" into "Server", and the
    // zero bytes from 7 on give an empty branch.
    KReport message(126, 'r', 28);
    message.bytes[4] = 65;
    message.msg.sapi = 83;
    lines = Display(message);
    EXPECT_TRUE(Ends(lines, "SIP error report: Server trans_id = 65535 (branch=) : "
                            "SIP_ERR_CONNECTION (28) (param = SIP_INVITE_RQ(65))"))
        << lines.back();
}

TEST_F(KGwReportTest, SipEventReports) {
    // Code 0xFFFF selects the state form: the state comes from byte 5, and ces is shown as a
    // connection, not a transaction.
    KReport state(126, 'e', 0xFFFF);
    state.bytes[5] = 7;
    state.msg.ces = 3;
    EXPECT_TRUE(Ends(Display(state), "(connid=3) SIP event report: state = SIP_STATE_ACTIVE"));
    KReport opened(126, 'e', 65);
    opened.msg.ces = 9;
    opened.msg.sapi = 65;
    opened.Text(7, "z9hG4bK1");
    // Ports are low byte first, 0x13C4 being 5060, while the address bytes from 33 on stand in
    // written order.
    opened.bytes[28] = 0xC4, opened.bytes[29] = 0x13;  // remote port 5060
    opened.bytes[30] = 0xC5, opened.bytes[31] = 0x13;  // local port 5061
    opened.bytes[32] = 4;
    opened.bytes[33] = 192, opened.bytes[34] = 0, opened.bytes[35] = 2, opened.bytes[36] = 7;
    EXPECT_TRUE(Ends(Display(opened),
                     "SIP event report: Server trans_id = 9 (branch = z9hG4bK1) Local Port = 5061, "
                     "Remote Target = 192.0.2.7:5060: Transport Outgoing Connection is opened (65)"));
    // With no transaction, branch or address set, those parts are left out and only the two colons
    // remain.
    KReport bare(126, 'e', 68);
    EXPECT_TRUE(Ends(Display(bare),
                     "SIP event report: : Transport Incoming Connection is closed (68)"));
    // An unknown kind logs nothing at all, unlike an unknown entity, which logs a line.
    KReport other(126, 'x', 1);
    EXPECT_TRUE(Display(other).empty());
}

TEST_F(KGwReportTest, TransactionStatisticsGoToTheConnectionAndItsChannel) {
    Ready(2, 0);
    voip::KGwUserAgent* userAgent = manager.AddUserAgent(Address("192.0.2.1"));
    voip::KGwCall* call = userAgent->AddCall(userAgent->AddProfile("192.0.2.1"), 4);
    voip::KGwChannel* channel = manager.GetChannel(1);
    // This link is what lets the counters of connection 4 reach channel 1 as well as the call
    // status.
    channel->SetCall(call);
    for (uint16_t connid : {4, 5}) {
        KReport statistics(131, 'e', 72);
        statistics.msg.ces = connid;
        // Ten words fill bytes 60 to 99. For connection 5 the third is 0x50003 and is kept as 3,
        // so both connections end with the same 1 to 10.
        for (uint32_t n = 0; n < 10; ++n)
            statistics.Word(60 + 4 * n, 0x10000 * connid + n + 1);  // high bits are dropped
        Display(statistics);
    }
    std::array<uint16_t, 10> expected{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(userAgent->GetCallStatus(4)->Counters, expected);
    EXPECT_EQ(userAgent->GetCallStatus(5)->Counters, expected);
    EXPECT_EQ(channel->Counters, expected);
    // Connection 5 has no call: no channel took its counters.
    EXPECT_EQ(manager.GetChannel(0)->Counters, (std::array<uint16_t, 10>{}));
    // The user agent is chosen by nai, and none numbered 7 was added.
    KReport unknown(131, 'e', 73);
    unknown.msg.nai = 7;
    unknown.msg.ces = 1;
    EXPECT_TRUE(Ends(Display(unknown), "Failed to get user agent (ua=7)"));
    // Here nai stays 0, a user agent that exists, so the lookup fails on the connection number
    // alone.
    KReport beyond(131, 'e', 74);
    beyond.msg.ces = 5000;
    EXPECT_TRUE(Ends(Display(beyond), "Failed to get call status (ua=0, connid=5000)"));
}

TEST_F(KGwReportTest, SessionControlEventsAndErrors) {
    KReport proxy(131, 'e', 65);
    // The line prints these in reverse order: byte 17 first, then byte 16.
    proxy.bytes[16] = 2, proxy.bytes[17] = 5;
    EXPECT_TRUE(Ends(Display(proxy), "New Outbound proxy identifier = 5 (Outbound id = 2)"));
    KReport dns(131, 'e', 70);
    dns.bytes[24] = 4;
    dns.bytes[28] = 198, dns.bytes[29] = 51, dns.bytes[30] = 100, dns.bytes[31] = 1;
    dns.Text(100, "sip.example.com");
    EXPECT_TRUE(Ends(Display(dns), "DNS resolved: sip.example.com -> 198.51.100.1"));
    KReport unknown(131, 'e', 76);
    EXPECT_TRUE(Ends(Display(unknown), "Unknown SIP-SC event report: 76"));

    KReport error(131, 'r', 108);
    error.msg.ces = 7;
    // Bytes 6, 7 and 8 are the dialog, subscription and call states, but the log lists the call
    // state first. Distinct values reveal a mix-up.
    error.bytes[6] = 1, error.bytes[7] = 2, error.bytes[8] = 3, error.bytes[9] = 228;
    error.bytes[10] = 9, error.bytes[12] = 0x84, error.bytes[13] = 0x03;  // reason 900
    error.bytes[14] = 1;
    error.Text(100, "abc@host");
    const std::vector<std::string> lines = Display(error);
    const char* expected[] = {
        "Receive SIP-SC error (connid=7): SSC_UNKNOWN_CONN_ID",
        "\tMsg-code = SSC_BYE_IN (228), event-id = 9",
        "\tReason = SSC_ERR_UNWAITING_REQUEST (900)",
        "\tCall-state = 3",
        "\tDialog-state = 1",
        "\tSubs-state = 2",
        "\tCall-ID = abc@host",
    };
    // The count must match before the loop, which indexes `expected` by the number of logged
    // lines.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t n = 0; n < lines.size(); ++n)
        EXPECT_NE(lines[n].find(expected[n]), std::string::npos) << lines[n];
    // Byte 14 decides whether the Call-ID line appears: its text is still at 100, yet seven lines
    // become six.
    error.bytes[14] = 0;
    EXPECT_EQ(Display(error).size(), 6u);
    KReport entity(113, 'e', 1);
    EXPECT_TRUE(Ends(Display(entity), "Unknown report entity: 113"));
    // A report cut short reads its missing bytes as zero.
    KReport shortReport(126, 'r', 26);
    // Entity, kind and the code's low byte remain. The missing high byte leaves the code at 26,
    // and the missing byte 4 gives parameter 0.
    shortReport.bytes.resize(3);
    EXPECT_TRUE(Ends(Display(shortReport), "(param = UNKNOWN(0))"));
}

}  // namespace
}  // namespace gwtest
