/*
 * Loads YAML text into NetworkConfig sections and checks the resulting values, the wording of
 * refusals and the log lines written for missing keys. Text goes in through Apply where it must be
 * accepted, and through Refusal where the reason for turning it down matters; an empty reason
 * means the text was taken. Values are then read back through Get(). Each test builds its own
 * section, so loaded values don't carry over from one test to the next.
 */
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "board/Common/ConfigSections/NetworkConfig.h"

namespace config {
namespace {

using test::Apply;
using test::Refusal;

// Every key with a value that differs from its default.
const char* const kEveryKey = R"(
LocalAudioInterface: 10.0.0.1
LocalAudioPort: 1
MediaServerAddress: 10.0.0.2
MediaServerPort: 2
SignalingServerAddress: 10.0.0.3
SignalingServerPort: 3
VX9ServerAddress: 10.0.0.4
VX9ServerPort: 4
VX9QueryPort: 5
VX9SnmpPort: 6
ConnectionTimeout: 7
SimServerAddress: 10.0.0.5
SimServerPort: 8
SimClientLog: 9
AudioStreamingMinPort: 20000
AudioStreamingMaxPort: 20100
VX9ServerMaxConnections: 3
VX9ServerPeerTimeout: 2500
LocalPeerGroup: pelmo
)";

// Runs both on a section that has loaded nothing and on one that has just loaded "{}", so the
// initial values and the values filled in for missing keys have to agree. Some of these numbers
// are repeated in the log and refusal tests below, such as 14200, 60000 and 14161, and must be
// changed there too.
void ExpectDefaults(const KNetworkValues& v) {
    EXPECT_EQ(v.LocalAudioInterface, "");
    EXPECT_EQ(v.LocalAudioPort, 14200u);
    EXPECT_EQ(v.MediaServerAddress, "");
    EXPECT_EQ(v.MediaServerPort, 14102u);
    EXPECT_EQ(v.SignalingServerAddress, "");
    EXPECT_EQ(v.SignalingServerPort, 14101u);
    EXPECT_EQ(v.VX9ServerAddress, "");
    EXPECT_EQ(v.VX9ServerPort, 14123u);
    EXPECT_EQ(v.VX9QueryPort, 14130u);
    EXPECT_EQ(v.VX9SnmpPort, 14161u);
    EXPECT_EQ(v.ConnectionTimeout, 60000u);
    EXPECT_EQ(v.SimServerAddress, "");
    EXPECT_EQ(v.SimServerPort, 14500u);
    EXPECT_EQ(v.SimClientLog, 2u);
    EXPECT_EQ(v.AudioStreamingMinPort, 16000u);
    EXPECT_EQ(v.AudioStreamingMaxPort, 18000u);
    EXPECT_EQ(v.VX9ServerMaxConnections, 64u);
    EXPECT_EQ(v.VX9ServerPeerTimeout, 30000u);
    EXPECT_EQ(v.LocalPeerGroup, "");
}

// Each field is first moved away from its default by kEveryKey. Without that step, a key that "{}"
// fails to reset would go unnoticed.
TEST(NetworkConfig, EveryKeyIsReadAndAnEmptyDocumentRestoresEveryDefault) {
    NetworkConfig network;
    ExpectDefaults(*network.Get());
    Apply(network, kEveryKey);
    const auto v = network.Get();
    EXPECT_EQ(v->LocalAudioInterface, "10.0.0.1");
    EXPECT_EQ(v->MediaServerAddress, "10.0.0.2");
    EXPECT_EQ(v->SignalingServerAddress, "10.0.0.3");
    EXPECT_EQ(v->VX9ServerAddress, "10.0.0.4");
    EXPECT_EQ(v->SimServerAddress, "10.0.0.5");
    // kEveryKey gives these nine keys the values 1 to 9 in the order of this array. A key read
    // into the wrong field therefore fails at its own index: VX9QueryPort sits at index 4 and must
    // hold 5. A key added here needs the next number in the same place in the text.
    const uint32_t numbers[] = {v->LocalAudioPort,    v->MediaServerPort, v->SignalingServerPort,
                                v->VX9ServerPort,     v->VX9QueryPort,    v->VX9SnmpPort,
                                v->ConnectionTimeout, v->SimServerPort,   v->SimClientLog};
    for (uint32_t i = 0; i < std::size(numbers); ++i)
        EXPECT_EQ(numbers[i], i + 1) << i;
    // The audio range and the peer timeout can't join the running numbers, because the section
    // would refuse such small values: the range must span at least 100 and the timeout must be at
    // least 100 ms. 20000 to 20100 is exactly the smallest span taken.
    EXPECT_EQ(v->AudioStreamingMinPort, 20000u);
    EXPECT_EQ(v->AudioStreamingMaxPort, 20100u);
    EXPECT_EQ(v->VX9ServerMaxConnections, 3u);
    EXPECT_EQ(v->VX9ServerPeerTimeout, 2500u);
    EXPECT_EQ(v->LocalPeerGroup, "pelmo");
    Apply(network, "{}");
    ExpectDefaults(*network.Get());
}

TEST(NetworkConfig, MissingKeysAreLoggedAsRequiredOrOptional) {
    NetworkConfig network;
    Apply(network, "{}");
    EXPECT_TRUE(
        test::Logged("Could not load 'LocalAudioPort'(line=1,col=1) using default value (14200)."));
    EXPECT_TRUE(test::Logged(
        "Could not load 'ConnectionTimeout'(line=1,col=1) using default value (60000)."));
    // The message for an optional key must stay out of the log that Logged searches; it is looked
    // up in the "rozozi" log instead.
    EXPECT_FALSE(test::Logged("'SignalingServerPort'"));
    const auto optional = rozozi::test::LogLines("rozozi");
    for (const char* line :
         {"Could not load optional config 'SignalingServerPort'(line=1,col=1), using default "
          "value (14101)",
          "Could not load optional config 'AudioStreamingMaxPort'(line=1,col=1), using default "
          "value (18000)"})
        EXPECT_TRUE(std::any_of(optional.begin(), optional.end(), [&](const std::string& l) {
            // Only the end of the line is compared, so whatever the logger puts before the message
            // doesn't matter.
            return l.ends_with(line);
        })) << line;
}

TEST(NetworkConfig, PortsAndTheAudioStreamRangeAreChecked) {
    struct Case {
        const char* yaml;
        const char* refusal;  // empty: taken
    };
    // A row names just the keys it tests and leaves the others at their defaults, which the "{}"
    // row shows to be acceptable. The range rows pin the limit from both sides: 16099 - 16000 = 99
    // is refused, 16100 - 16000 = 100 is taken.
    for (const Case& c : {
             Case{"{}", ""},
             Case{"{VX9SnmpPort: 0}", "VX9SnmpPort value(0) is not a valid port (1-65535)"},
             Case{"{LocalAudioPort: 70000}",
                  "LocalAudioPort value(70000) is not a valid port (1-65535)"},
             Case{"{MediaServerPort: 0}", "MediaServerPort value(0) is not a valid port (1-65535)"},
             Case{"{SignalingServerPort: 65536}",
                  "SignalingServerPort value(65536) is not a valid port (1-65535)"},
             Case{"{VX9ServerPort: 0}", "VX9ServerPort value(0) is not a valid port (1-65535)"},
             Case{"{VX9QueryPort: 0}", "VX9QueryPort value(0) is not a valid port (1-65535)"},
             Case{"{SimServerPort: 0}", "SimServerPort value(0) is not a valid port (1-65535)"},
             Case{"{AudioStreamingMinPort: 0}",
                  "AudioStreamingMinPort value(0) is not a valid port (1-65535)"},
             Case{"{AudioStreamingMaxPort: 65536}",
                  "AudioStreamingMaxPort value(65536) is not a valid port (1-65535)"},
             // The ports are checked in order, before the range.
             Case{"{LocalAudioPort: 0, AudioStreamingMinPort: 0}",
                  "LocalAudioPort value(0) is not a valid port (1-65535)"},
             Case{"{AudioStreamingMinPort: 16000, AudioStreamingMaxPort: 16099}",
                  "Real time audio port range is invalid (Min=16000, Max=16099)"},
             Case{"{AudioStreamingMinPort: 16000, AudioStreamingMaxPort: 16100}", ""},
             Case{"{AudioStreamingMinPort: 17000, AudioStreamingMaxPort: 17000}",
                  "Real time audio port range is invalid (Min=17000, Max=17000)"},
             Case{"{AudioStreamingMinPort: 18000, AudioStreamingMaxPort: 16000}",
                  "Real time audio port range is invalid (Min=18000, Max=16000)"},
             // Neither the timeout nor the SIM clients' log setting is a port.
             Case{"{ConnectionTimeout: 0, SimClientLog: 0}", ""},
             Case{"{VX9ServerMaxConnections: 0}", "VX9ServerMaxConnections must be at least 1"},
             Case{"{VX9ServerMaxConnections: 1, VX9ServerPeerTimeout: 100}", ""},
             Case{"{VX9ServerPeerTimeout: 99}", "VX9ServerPeerTimeout value(99) is below 100 ms"},
         }) {
        // A new section for each row keeps the values taken by one row from affecting the checks
        // of the next.
        NetworkConfig network;
        EXPECT_EQ(Refusal(network, c.yaml), c.refusal) << c.yaml;
    }
}

TEST(NetworkConfig, ARefusedDocumentLeavesTheSectionAsItWas) {
    NetworkConfig network;
    // 15000 is not the default, so the test can tell a section that kept its values from one that
    // fell back to 14101.
    Apply(network, "{SignalingServerPort: 15000}");
    // The first key is valid and only the second is refused. Neither may take effect: 15001 must
    // not be stored just because its own check passed.
    EXPECT_NE(Refusal(network, "{SignalingServerPort: 15001, VX9SnmpPort: 0}"), "");
    EXPECT_EQ(network.Get()->SignalingServerPort, 15000u);
    EXPECT_EQ(network.Get()->VX9SnmpPort, 14161u);
}

}  // namespace
}  // namespace config
