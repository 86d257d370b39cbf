// The Fax, MediaServer, VX9r and HMPAnalytics sections.
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/Config/MediaServerConfig.h"
#include "VX9/Config/VX9RConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"

namespace config {
namespace {

using test::Apply;
using test::Refusal;

// The station id has two different empty states: "" until something is loaded, and a single blank
// once a document without the key has been loaded.
TEST(FaxConfig, AnEmptyDocumentGivesOneBlankAsStationId) {
    FaxConfig fax;
    EXPECT_EQ(fax.Get()->ID, "");
    Apply(fax, "{}");
    EXPECT_EQ(fax.Get()->ID, " ");
    EXPECT_EQ(fax.Get()->HeaderText, "");
    EXPECT_FALSE(fax.Get()->UseHeader);
    // A null value (~) reads as an empty text, and the word Yes reads as true.
    Apply(fax, "{ID: '+55 11 5555', HeaderText: ~, UseHeader: Yes}");
    EXPECT_EQ(fax.Get()->ID, "+55 11 5555");
    EXPECT_EQ(fax.Get()->HeaderText, "");
    EXPECT_TRUE(fax.Get()->UseHeader);
}

TEST(MediaServerConfig, BothEndsOfTheAudioRangeArePorts) {
    struct Case {
        const char* yaml;
        const char* refusal;
    };
    for (const Case& c : {
             // Each end is checked as a port by itself. The order of the two isn't checked, which
             // is why 52000 to 50000 is taken.
             Case{"{}", ""},
             Case{"{MinAudioPort: 0}", "MinAudioPort value(0) is not a valid port (1-65535)"},
             Case{"{MaxAudioPort: 65536}",
                  "MaxAudioPort value(65536) is not a valid port (1-65535)"},
             Case{"{MinAudioPort: 52000, MaxAudioPort: 50000}", ""},
         }) {
        MediaServerConfig media;
        EXPECT_EQ(Refusal(media, c.yaml), c.refusal) << c.yaml;
    }
    MediaServerConfig media;
    Apply(media, "{DspThreadCount: 4, StreamBufferSize: 200}");
    EXPECT_EQ(media.Get()->DspThreadCount, 4u);
    EXPECT_EQ(media.Get()->StreamBufferSize, 200u);
    // MaxAudioPort was not in the document, so it holds its default.
    EXPECT_EQ(media.Get()->MaxAudioPort, 52000u);
}

// Client is not a key of its own but follows from Links: true while there is at least one link,
// false when the list is empty.
TEST(VX9RConfig, LinksMakeThisInstanceAClient) {
    VX9RConfig remote;
    EXPECT_FALSE(remote.Get()->Client);
    Apply(remote, R"(
Links:
- {Device: 4711, Link: 1, ServerAddress: 10.0.0.9}
- {Link: 2}
)");
    EXPECT_TRUE(remote.Get()->Client);
    // The second entry lacks Device and ServerAddress but is kept, with NotGiven and an empty
    // address in their place.
    EXPECT_EQ(remote.Get()->Links,
              (std::vector<VX9RLink>{{4711, 1, "10.0.0.9"}, {VX9RLink::NotGiven, 2, ""}}));
    EXPECT_TRUE(test::Logged("Could not load 'Device'(line=4,col=3), no default."));
    EXPECT_TRUE(test::Logged("Could not load 'ServerAddress'(line=4,col=3), no default."));
    // Without the key the links stay; an empty list makes it serve.
    Apply(remote, "{}");
    EXPECT_EQ(remote.Get()->Links.size(), 2u);
    Apply(remote, "{Links: []}");
    EXPECT_FALSE(remote.Get()->Client);
    EXPECT_TRUE(remote.Get()->Links.empty());
}

TEST(ZARUAnalyticsConfig, ChecksReportTheFirstFailure) {
    struct Case {
        const char* yaml;
        const char* refusal;
    };
    // 100 is still a valid percentage. In the row with 150 and 0 both values are wrong, and the
    // percentage is the one reported because it is checked first.
    for (const Case& c : {
             Case{"{TimeTolerancePercentage: 101}",
                  "TimeTolerancePercentage value(101) should be between 0 - 100"},
             Case{"{TimeTolerancePercentage: 100}", ""},
             Case{"{TimeTolerancePercentage: 150, MaxVoiceTimeToReportShortHumanAnswer: 0}",
                  "TimeTolerancePercentage value(150) should be between 0 - 100"},
             Case{"{MaxVoiceTimeToReportShortHumanAnswer: 0}",
                  "MaxVoiceTimeToReportShortHumanAnswer value(0) should be greater than 0"},
         }) {
        ZARUAnalyticsConfig analytics;
        EXPECT_EQ(Refusal(analytics, c.yaml), c.refusal) << c.yaml;
    }
}

TEST(ZARUAnalyticsConfig, AMissingDocumentLoadsTheDefaults) {
    // The file holds a Fax document only, so the reload below finds none for this section.
    test::WriteConfigFile("system.yaml", "Fax: {}\n");
    ZARUAnalyticsConfig analytics;
    // Both values differ from their defaults, so the checks below can tell a reset from values
    // that were merely kept.
    Apply(analytics, "{TimeTolerance: 60, CanMergeTones: off}");
    // No YAML is passed in, so the section has to look for its own document. Not finding it counts
    // as an empty document, not as an error.
    KConfigReloader::Reload(analytics, false);
    const auto v = analytics.Get();
    EXPECT_EQ(v->TimeTolerance, 48u);
    EXPECT_EQ(v->TimeTolerancePercentage, 5u);
    EXPECT_EQ(v->SilenceTimeout, 4000u);
    EXPECT_TRUE(v->CanMergeTones);
    EXPECT_TRUE(v->StopAnalyticsAfterOneConnectedEvent);
}

}  // namespace
}  // namespace config
