/*
 * Loads YAML text into VoIPConfig sections and checks defaults, refusals, interface lists and what
 * survives a later load. Checks apply to the document after defaults are filled in, so one key can
 * be refused because it clashes with the default of another. A refused document leaves the section
 * untouched. Missing keys don't all behave alike: most go back to a default, interface lists
 * become empty, but Codecs and Timers keep what was loaded before.
 */
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "voip/Config/VoIPConfig.h"

namespace config {
namespace {

using test::Apply;
using test::Refusal;

TEST(VoIPConfig, AnEmptyDocumentGivesTheDefaultsAndPasses) {
    VoIPConfig voip;
    Apply(voip, "{}");
    const auto v = voip.Get();
    EXPECT_EQ(v->VoIPDeviceSerial, 99u);
    // ListenPort and ListenPortTcp share 5060 by default, so the check for equal ports has to let
    // this pair through.
    EXPECT_EQ(v->ListenPort, 5060u);
    EXPECT_EQ(v->ListenPortTcp, 5060u);
    EXPECT_EQ(v->ListenPortTls, 5061u);
    EXPECT_EQ(v->MinRtp, 10000u);
    EXPECT_EQ(v->MaxRtp, 12000u);
    EXPECT_EQ(v->Codecs, (std::list<rozozi::kstring>{"G711A"}));
    EXPECT_EQ(v->TelephoneEventPayloadType, 100u);
    EXPECT_EQ(v->AMRPayloadType, 96u);
    EXPECT_EQ(v->Timers.TimerH, 32000u);
    EXPECT_EQ(v->Timers.AckAfter2xx, 32000u);
    EXPECT_TRUE(v->BindToDevice);
    EXPECT_FALSE(v->UsePRACK);
    EXPECT_TRUE(v->SipInterface.empty());
    EXPECT_TRUE(
        test::Logged("Could not load 'ListenPortTls'(line=1,col=1) using default value (5061)."));
    // The serial number is an optional key: its default goes to the log of optional values.
    const auto optional = rozozi::test::LogLines("rozozi");
    EXPECT_EQ(std::count_if(optional.begin(), optional.end(),
                            [](const std::string& line) {
                                return line.ends_with(
                                    "Could not load optional config "
                                    "'VoIPDeviceSerial'(line=1,col=1), using default value (99)");
                            }),
              2);
    // The optional key must not appear in the log that Logged searches, where the missing required
    // keys are reported.
    EXPECT_FALSE(test::Logged("'VoIPDeviceSerial'"));
}

TEST(VoIPConfig, DocumentsAreCheckedAsAWhole) {
    struct Case {
        const char* yaml;
        const char* refusal;  // empty: taken
    };
    const char* equal = "Listen ports can't be equal";
    const char* rtpOrder = "Maximum RTP port should be higher than minimum RTP port";
    // Several rows clash with a default and not with another key in the row: WebSocket 5060 meets
    // ListenPortTcp, WebSocketSecure 5061 meets ListenPortTls, and MinRtp 12000 equals the default
    // MaxRtp, which must be strictly higher. TCP and TLS may both be 0, so the comparison skips
    // ports set to 0. For MinRtp, -1 is taken where 0 is refused. Entries of the interface lists
    // go through the same port and range rules as the main keys.
    for (const Case& c : {
             Case{"{VoIPDeviceSerial: 98}",
                  "Value for VoIPDeviceSerial is out of range (98), should be >= 99."},
             Case{"{VoIPDeviceSerial: 99}", ""},
             Case{"{ListenPortTcp: 5070, ListenPortTls: 5070}", equal},
             Case{"{ListenPort: 5070, ListenPortTcp: 5070}", ""},
             Case{"{ListenPortWebSocket: 5060}", equal},
             Case{"{ListenPortWebSocketSecure: 5061}", equal},
             Case{"{ListenPortWebSocket: 8080, ListenPortWebSocketSecure: 8080}", equal},
             Case{"{ListenPortTcp: 0, ListenPortTls: 0, ListenPortWebSocket: -1}", ""},
             Case{"{ListenPortWebSocket: 70000}",
                  "ListenPortWebSocket value(70000) is not a valid port (1-65535)"},
             Case{"{MinRtp: 12000}", rtpOrder},
             Case{"{MinRtp: 0}", "MinRtp value(0) is not a valid port (1-65535)"},
             Case{"{MinRtp: -1, MaxRtp: 9}", ""},
             Case{"{Codecs: []}", "Codecs list should not be empty"},
             Case{"{NetworkPacketSize: 8}", ""},
             Case{"{NetworkPacketSize: 160}", ""},
             Case{"{NetworkPacketSize: 7}", "Network packet size must be between 8 and 160"},
             Case{"{NetworkPacketSize: 161}", "Network packet size must be between 8 and 160"},
             Case{"{TelephoneEventPayloadType: 95}",
                  "Telephone-event payload type must be between 96 and 127"},
             Case{"{AMRPayloadType: 128}", "AMR payload type must be between 96 and 127"},
             Case{"{TelephoneEventPayloadType: 96, AMRPayloadType: 96}",
                  "Telephone-event and AMR payload types can't be equal"},
             Case{"{SipInterface: [{IPAddress: 10.0.0.1, TcpPort: 5070, TlsPort: 5070}]}", equal},
             Case{"{SipInterface: [{IPAddress: 10.0.0.1, UdpPort: 5070, TcpPort: 5070}]}", ""},
             Case{"{RtpInterface: [{IPAddress: 10.0.0.1, MinRtp: 20000, MaxRtp: 19000}]}",
                  rtpOrder},
             Case{"{RtpInterface: [[10.0.0.1]]}", "Could not load 'RtpInterface'"},
         }) {
        VoIPConfig voip;
        EXPECT_EQ(Refusal(voip, c.yaml), c.refusal) << c.yaml;
    }
}

TEST(VoIPConfig, ARefusedDocumentLeavesTheSection) {
    VoIPConfig voip;
    Apply(voip, "{ListenPortTls: 5071}");
    // Kept to compare the pointer itself: a refused load must not even put an equal copy in place
    // of the current values.
    const auto before = voip.Get();
    // The new TLS port is valid, but the empty codec list gets the whole document refused, so 5090
    // must not be stored.
    EXPECT_NE(Refusal(voip, "{ListenPortTls: 5090, Codecs: []}"), "");
    EXPECT_EQ(voip.Get(), before);
    EXPECT_EQ(voip.Get()->ListenPortTls, 5071u);
}

TEST(VoIPConfig, InterfacesAreAddressesOrMappingsWithAnAddress) {
    VoIPConfig voip;
    // A plain address stands for a list with one interface. Of the four RTP entries two remain:
    // the mapping without an address and the null entry are dropped without refusing the document.
    Apply(voip, R"(
SipInterface: 10.0.0.1
RtpInterface:
- 10.0.0.2
- {Name: lan, IPAddress: 10.0.0.3, MinRtp: 20000, MaxRtp: 21000, Disabled: yes}
- {Name: noaddress, MinRtp: 30000}
- ~
)");
    const auto v = voip.Get();
    EXPECT_EQ(v->SipInterface, (std::vector<KSipInterface>{{"", "10.0.0.1"}}));
    // A port that an interface doesn't give is marked with kNoPort; it doesn't take over the
    // section's own port.
    EXPECT_EQ(v->SipInterface[0].TlsPort, kNoPort);
    EXPECT_EQ(v->RtpInterface, (std::vector<KRtpInterface>{
                                   {"", "10.0.0.2"}, {"lan", "10.0.0.3", 20000, 21000, true}}));
    // A mapping in place of the list gives no interface.
    Apply(voip, "{RtpInterface: {IPAddress: 10.0.0.4}}");
    EXPECT_TRUE(voip.Get()->RtpInterface.empty());
    // SipInterface was not in this document at all, and unlike Codecs its earlier content is not
    // kept.
    EXPECT_TRUE(voip.Get()->SipInterface.empty());
}

TEST(VoIPConfig, MissingCodecsAndTimersKeepWhatWasLoaded) {
    VoIPConfig voip;
    // Only TimerH is given, so AckAfter2xx stays at its default of 32000.
    Apply(voip, "{Codecs: [G729, G711U], Timers: {TimerH: 1000}}");
    EXPECT_EQ(voip.Get()->Codecs, (std::list<rozozi::kstring>{"G729", "G711U"}));
    EXPECT_EQ(voip.Get()->Timers.TimerH, 1000u);
    EXPECT_EQ(voip.Get()->Timers.AckAfter2xx, 32000u);
    Apply(voip, "\nProxy: ~\n");
    EXPECT_EQ(voip.Get()->Codecs, (std::list<rozozi::kstring>{"G729", "G711U"}));
    EXPECT_EQ(voip.Get()->Timers.TimerH, 1000u);
    EXPECT_EQ(voip.Get()->Proxy, "");
    EXPECT_TRUE(test::Logged("Could not load 'Timers'(line=2,col=1), no default."));
    EXPECT_TRUE(test::Logged("Could not load list 'Codecs'(line=2,col=1)."));
}

TEST(VoIPConfig, TransportTypesHaveNames) {
    EXPECT_STREQ(GetStringKVoIPTransportType(kvttTls), "TLS");
    // "Not given" is a value with a name of its own, while a number outside the known types gives
    // "Unknown" and not a null pointer.
    EXPECT_STREQ(GetStringKVoIPTransportType(kvttNotGiven), "NotGiven");
    EXPECT_STREQ(GetStringKVoIPTransportType(6), "Unknown");
}

}  // namespace
}  // namespace config
