/*
 * Checks the loading of call progress patterns, from small files written into the work directory
 * and from the sample configuration. A pattern object is built on a folder and loads nothing until
 * KConfigReloader::Reload is called on it. The outgoing patterns depend on a supported version,
 * the incoming ones carry none. The last cases go through the per-locale sets and the validation
 * of a whole configuration.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "KSampleWorkDir.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/ValidateConfigs.h"
#include "callprogress/Config/KConfigLocale.h"
#include "callprogress/Config/KPatternsConfig.h"

namespace config {
namespace {

// Has no Version line, so a case puts one in front when it needs it.
const char* const kRingback =
    "Patterns:\n"
    "  - {Name: Ringback, State: Ringing, Classification: Ringback Signal,\n"
    "     Pattern: [{Tone: Call Progress, Min: 900, Max: 1100}]}\n";

// The cases share this folder, so each writes the file it depends on before loading.
std::string Folder() {
    return rozozi::test::KTestEnvironment::Get().WorkDir() + "/patterns";
}

TEST(KPatternsConfig, OnlyTheSupportedVersionIsCompatibleAndHoldsPatterns) {
    struct Case {
        std::string text;
        unsigned version;
        bool compatible;
        size_t patterns;
    };
    // Only version 1 is supported. Another version still loads without an error but yields no
    // patterns, and a missing version reads as 0 and counts as unsupported. A supported file
    // without a Patterns key is valid and empty.
    const Case cases[] = {{std::string("Version: 1\n") + kRingback, 1, true, 1},
                          {std::string("Version: 2\n") + kRingback, 2, false, 0},
                          {kRingback, 0, false, 0},
                          {"Version: 1\n", 1, true, 0}};
    for (const Case& c : cases) {
        rozozi::test::KTestEnvironment::WriteFile(Folder() + "/hmp_patterns.yaml", c.text);
        KPatternsConfig patterns(Folder());
        KConfigReloader::Reload(patterns, false);
        EXPECT_EQ(patterns.GetPath(), Folder() + "/hmp_patterns.yaml");
        EXPECT_EQ(patterns.GetVersion(), c.version) << c.text;
        EXPECT_EQ(patterns.IsCompatible(), c.compatible) << c.text;
        EXPECT_EQ(patterns.GetPatterns()->size(), c.patterns) << c.text;
    }
    KPatternsConfig missing(Folder() + "/none");
    // Unlike an unsupported version, a missing file makes the load throw.
    EXPECT_THROW(KConfigReloader::Reload(missing, false), std::exception);
}

TEST(KPatternsConfig, TheIncomingFileHasNoVersion) {
    rozozi::test::KTestEnvironment::WriteFile(Folder() + "/hmp_patterns_incoming.yaml", kRingback);
    KPatternsConfigIncoming patterns(Folder());
    KConfigReloader::Reload(patterns, false);
    // The same text without a version gives no patterns when read as the outgoing file; here it is
    // accepted.
    ASSERT_EQ(patterns.GetPatterns()->size(), 1u);
    EXPECT_EQ(patterns.GetPatterns()->front().name, "Ringback");
}

TEST(KPatternsConfig, AWrongToneFailsTheFileAndKeepsTheLoadedPatterns) {
    const std::string file = Folder() + "/hmp_patterns.yaml";
    rozozi::test::KTestEnvironment::WriteFile(file, std::string("Version: 1\n") + kRingback);
    KPatternsConfig patterns(Folder());
    KConfigReloader::Reload(patterns, false);
    // Overwrites the file that was just loaded with one whose minimum of 500 exceeds its maximum
    // of 400, then reloads the same object.
    rozozi::test::KTestEnvironment::WriteFile(
        file, "Version: 1\nPatterns:\n  - {Name: A, State: Any, Pattern: [{Tone: Voice, Min: 500, "
              "Max: 400}]}\n");
    // Catches the exception by hand because the text matters too: it must name both durations and
    // the field.
    try {
        KConfigReloader::Reload(patterns, false);
        ADD_FAILURE() << "loaded";
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Minimum duration (500) should be lower than maximum "
                                             "(400) in \"Tone\" field."),
                  std::string::npos)
            << e.what();
    }
    // Only a file that loads as a whole replaces the patterns.
    ASSERT_EQ(patterns.GetPatterns()->size(), 1u);
    EXPECT_EQ(patterns.GetPatterns()->front().name, "Ringback");
}

TEST(KPatternsConfig, TheSampleSetsAreAllCompatibleAndHoldPatterns) {
    test::CopySampleConfig();
    // Fills the static members read below, separately for each pattern type, so both calls are
    // needed and the sample must be in place before them.
    KConfigLocale<KPatternsConfig>::init();
    KConfigLocale<KPatternsConfigIncoming>::init();
    using Out = KConfigLocale<KPatternsConfig>;
    using In = KConfigLocale<KPatternsConfigIncoming>;
    ASSERT_NE(Out::custom_locale_configuration_, nullptr);
    EXPECT_TRUE(Out::custom_locale_configuration_->IsCompatible());
    EXPECT_FALSE(In::custom_locale_configuration_->GetPatterns()->empty());
    // One set for each locale in the sample; adding or removing a locale there changes both
    // counts. The custom set is held apart and is checked on its own above.
    ASSERT_EQ(Out::locale_configurations_.size(), 12u);
    ASSERT_EQ(In::locale_configurations_.size(), 12u);
    for (const auto& set : Out::locale_configurations_) {
        EXPECT_TRUE(set->IsCompatible()) << set->GetPath();
        EXPECT_FALSE(set->GetPatterns()->empty()) << set->GetPath();
    }
    for (const auto& set : In::locale_configurations_)
        EXPECT_FALSE(set->GetPatterns()->empty()) << set->GetPath();
}

TEST(KPatternsConfig, EveryLocaleFolderNeedsItsIncomingPatterns) {
    test::CopySampleConfig();
    // Deletes from the working copy, so the sample must be copied first. Only the incoming file of
    // one locale goes; its outgoing patterns stay, which leaves the incoming file as the cause.
    std::filesystem::remove(rozozi::test::KTestEnvironment::Get().WorkDir() +
                            "/data/locale/es-CL/hmp_patterns_incoming.yaml");
    // Reports problems as text instead of throwing, and the text must contain the path of the
    // missing file.
    const std::string error = ValidateConfigs();
    EXPECT_NE(error.find("/data/locale/es-CL/hmp_patterns_incoming.yaml"), std::string::npos)
        << error;
}

}  // namespace
}  // namespace config
