/*
 * Runs ValidateConfigs on a copy of the sample work directory, as it stands or with one or two
 * documents changed, and compares the text it returns. An empty text means that everything passed;
 * otherwise it describes the first error only. Validation also creates and loads the KConfig
 * singletons of the sections it visits, and several tests look at these afterwards. A section that
 * already exists is not read again by a later validation, so a changed file needs instance(true)
 * to take effect.
 */
#include <gtest/gtest.h>

#include "KSampleWorkDir.h"
#include "ROzozi/KConfig.h"
#include "VX9/Config/CallerIdLineProfiles.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/Config/ValidateConfigs.h"
#include "VX9/KCommandParams.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "voip/Config/VoIPConfig.h"

namespace config {
namespace {

using ProgressSection = KConfig<CallProgressConfig, 0>;
using VoIPSection = KConfig<VoIPConfig, 0>;
using AnalyticsSection = KConfig<ZARUAnalyticsConfig, 0>;
using FaxSection = KConfig<FaxConfig, 0>;

class ValidateConfigsTest : public ::testing::Test {
protected:
    // The tests edit and delete files of the work directory, so each one starts from a new copy.
    void SetUp() override { test::CopySampleConfig(); }
};

TEST_F(ValidateConfigsTest, TheSampleWorkDirectoryPassesAndIsLoaded) {
    EXPECT_EQ(ValidateConfigs(), "");
    // The sections taken on the way are loaded from the sample.
    const auto progress = ProgressSection::object->Get();
    // Stops the test if the count is wrong, because the next line reads the second cadence.
    ASSERT_EQ(progress->cadences.size(), 2u);
    EXPECT_EQ(progress->cadences[1].times, (std::vector<uint32_t>{250, 250, 250, 250, 0}));
    EXPECT_EQ(VoIPSection::object->Get()->Codecs.front(), "G711A");
    // The caller-ID documents are valid too, and hold the lines' default profile.
    ASSERT_NE(CallerIdFXSGenerators::getGenerator("DTMF Anatel", true), nullptr);
    ASSERT_NE(CallerIdFXODetectors::getDetector("FSK V23", true), nullptr);
    // Validation must also pass when the sections are already loaded from the first call.
    EXPECT_EQ(ValidateConfigs(), "");
}

TEST_F(ValidateConfigsTest, FirstErrorIsReported) {
    struct Case {
        const char* file;
        const char* document;
        const char* replacement;
        const char* error;
    };
    // An empty replacement takes the document out of the file. Each expected text is built the
    // same way: "Validation Error: ", then the section's own reason, then the file and document in
    // brackets, as in "(system.yaml:Fax)".
    for (const Case& c : {
             Case{"system.yaml", "Fax", "",
                  "Validation Error: Could not find document 'Fax' in file "
                  "'system.yaml'(system.yaml:Fax)"},
             Case{"system.yaml", "VoIP", "VoIP: {ListenPortTcp: 5070, ListenPortTls: 5070}",
                  "Validation Error: Listen ports can't be equal(system.yaml:VoIP)"},
             Case{"system.yaml", "CallProgress", "CallProgress: {Version: 2, Cadences: []}",
                  "Validation Error: Call Progress configuration version (2) not "
                  "supported(system.yaml:CallProgress)"},
             Case{"system.yaml", "HMPAnalytics", "HMPAnalytics: {TimeTolerancePercentage: 101}",
                  "Validation Error: TimeTolerancePercentage value(101) should be between 0 - "
                  "100(system.yaml:HMPAnalytics)"},
             Case{"system.yaml", "MediaServer", "MediaServer: {MinAudioPort: 0}",
                  "Validation Error: MinAudioPort value(0) is not a valid port "
                  "(1-65535)(system.yaml:MediaServer)"},
             Case{"system.yaml", "Network",
                  "Network: {AudioStreamingMinPort: 17000, AudioStreamingMaxPort: 17000}",
                  "Validation Error: Real time audio port range is invalid (Min=17000, "
                  "Max=17000)(system.yaml:Network)"},
             Case{"system.yaml", "System", "System: {DisconnectConfirmation: all}",
                  "Validation Error: Invalid value (all) in \"DisconnectConfirmation\" "
                  "field.(system.yaml:System)"},
             Case{"system.yaml", "System", "System: {IgnoredCounters: [15]}",
                  "Validation Error: Invalid value (15) in \"IgnoredCounters\" "
                  "field.(system.yaml:System)"},
             Case{"profiles.yaml", "ChannelGroupProfiles", "",
                  "Validation Error: Could not find document 'ChannelGroupProfiles' in file "
                  "'profiles.yaml'(profiles.yaml:ChannelGroupProfiles)"},
             Case{"dspprofiles.yaml", "DspProfiles", "",
                  "Validation Error: Could not find document 'DspProfiles' in file "
                  "'dspprofiles.yaml'(dspprofiles.yaml:DspProfiles)"},
         }) {
        SCOPED_TRACE(c.document);
        // Undoes the change made by the previous row. Without it the earlier error could be
        // reported in place of the one under test.
        test::CopySampleConfig();
        test::ChangeSampleDocument(c.file, c.document, c.replacement);
        EXPECT_EQ(ValidateConfigs(), c.error);
    }
}

// Two documents are missing at once. Only the one from profiles.yaml is reported, which fixes the
// order in which the files are visited.
TEST_F(ValidateConfigsTest, ProfilesAreReportedBeforeSystemDocuments) {
    test::ChangeSampleDocument("system.yaml", "Fax", "");
    test::ChangeSampleDocument("profiles.yaml", "ChannelGroupProfiles", "");
    EXPECT_EQ(ValidateConfigs(),
              "Validation Error: Could not find document 'ChannelGroupProfiles' in file "
              "'profiles.yaml'(profiles.yaml:ChannelGroupProfiles)");
}

TEST_F(ValidateConfigsTest, EveryLocaleFolderNeedsItsDspProfiles) {
    const std::string file =
        rozozi::test::KTestEnvironment::Get().WorkDir() + "/data/locale/es-MX/dspprofiles.yaml";
    // Only the copy in the es-MX folder goes; the dspprofiles.yaml files elsewhere stay, so the
    // error has to come from the visit to that folder.
    std::filesystem::remove(file);
    const std::string error = ValidateConfigs();
    // The full path depends on where the work directory is, so the fixed start and the fixed end
    // of the message are checked separately. rfind with position 0 matches at the start of the
    // text only.
    EXPECT_EQ(error.rfind("Validation Error: Could not open file[", 0), 0u) << error;
    EXPECT_NE(error.find("/data/locale/es-MX/dspprofiles.yaml](dspprofiles.yaml:DspProfiles)"),
              std::string::npos)
        << error;
}

TEST_F(ValidateConfigsTest, TheAnalyticsDocumentMayBeMissingAndItsCheckSectionGoes) {
    test::ChangeSampleDocument("system.yaml", "HMPAnalytics", "");
    EXPECT_EQ(ValidateConfigs(), "");
    // The document is optional, so its absence is no error, but the section created for the check
    // must not stay behind as if it had been configured.
    EXPECT_EQ(AnalyticsSection::object, nullptr);
}

TEST_F(ValidateConfigsTest, ASectionThatFailedKeepsItsDefaultsUntilAReload) {
    test::ChangeSampleDocument("system.yaml", "Fax", "");
    // This failed run leaves a Fax section behind that has loaded nothing.
    EXPECT_NE(ValidateConfigs(), "");
    test::ChangeSampleDocument("system.yaml", "Fax", "Fax: {ID: FAXID}");
    EXPECT_EQ(ValidateConfigs(), "");
    // The second validation passed without reading the corrected file into the existing section.
    // The id is still "", the value from before any load; loading a document without an id would
    // have given one blank.
    EXPECT_EQ(FaxSection::instance()->Get()->ID, "");
    // Passing true forces the file to be read again, and only then does the new id arrive.
    EXPECT_EQ(FaxSection::instance(true)->Get()->ID, "FAXID");
}

TEST_F(ValidateConfigsTest, StartFaxCommandsFallBackOnTheLiveFaxSection) {
    test::ChangeSampleDocument("system.yaml", "Fax",
                               "Fax: {ID: FAXID, HeaderText: Page header, UseHeader: true}");
    // Writable strings rather than literals, because data() on a std::string that isn't const
    // gives the char pointer handed to KStartFaxParams. The empty one still points to a valid
    // terminating zero.
    std::string none, own = "orig_addr=123 header_text=Mine";
    EXPECT_EQ(KStartFaxParams(none.data()).GetOrigAddr(), "FAXID");
    EXPECT_EQ(KStartFaxParams(none.data()).GetHeaderText(), "Page header");
    // Values given in the command win over the section's.
    EXPECT_EQ(KStartFaxParams(own.data()).GetOrigAddr(), "123");
    EXPECT_EQ(KStartFaxParams(own.data()).GetHeaderText(), "Mine");
    // A reload reaches the next command.
    test::ChangeSampleDocument("system.yaml", "Fax", "Fax: {UseHeader: false}");
    FaxSection::instance(true);
    // The new document has no ID, so the fallback is the single blank that a load puts in for a
    // missing id.
    EXPECT_EQ(KStartFaxParams(none.data()).GetOrigAddr(), " ");
    EXPECT_EQ(KStartFaxParams(none.data()).GetHeaderText(), "");
}

}  // namespace
}  // namespace config
