#include <gtest/gtest.h>

#include "KSampleWorkDir.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/KConfigLocale.h"
#include "VX9/Config/KPatternsConfig.h"

namespace config {
namespace {

TEST(KPatternsConfig, OnlyTheSupportedVersionIsCompatible) {
    const std::string folder = rozozi::test::KTestEnvironment::Get().WorkDir() + "/patterns";
    struct Case {
        const char* text;
        unsigned version;
        bool compatible;
    };
    const Case cases[] = {{"Version: 1\nPatterns: []\n", 1, true},
                          {"Version: 2\nPatterns: []\n", 2, false},
                          {"Patterns: []\n", 0, false}};
    for (const Case& c : cases) {
        rozozi::test::KTestEnvironment::WriteFile(folder + "/hmp_patterns.yaml", c.text);
        KPatternsConfig patterns(folder);
        KConfigReloader::Reload(patterns, false);
        EXPECT_EQ(patterns.GetPath(), folder + "/hmp_patterns.yaml");
        EXPECT_EQ(patterns.GetVersion(), c.version) << c.text;
        EXPECT_EQ(patterns.IsCompatible(), c.compatible) << c.text;
    }
    KPatternsConfig missing(folder + "/none");
    EXPECT_THROW(KConfigReloader::Reload(missing, false), std::exception);
}

TEST(KPatternsConfig, TheSampleSetsAreAllCompatible) {
    test::CopySampleConfig();
    KConfigLocale<KPatternsConfig>::init();
    ASSERT_NE(KConfigLocale<KPatternsConfig>::custom_locale_configuration_, nullptr);
    EXPECT_TRUE(KConfigLocale<KPatternsConfig>::custom_locale_configuration_->IsCompatible());
    ASSERT_EQ(KConfigLocale<KPatternsConfig>::locale_configurations_.size(), 12u);
    for (const auto& set : KConfigLocale<KPatternsConfig>::locale_configurations_)
        EXPECT_TRUE(set->IsCompatible()) << set->GetPath();
}

}  // namespace
}  // namespace config
