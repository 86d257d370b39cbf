#include <gtest/gtest.h>

#include "KSampleWorkDir.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KHostSystem.h"
#include "VX9/Config/KDSPCustomTone.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/SystemConfig.h"
#include "callprogress/Config/KConfigLocale.h"

namespace config {
namespace {

using Detection = KConfigLocale<KDSPDetectionProfiles>;
using Tones = KConfigLocale<KDSPCustomToneProfiles>;

// As the sets name their folders: the work directory ends in a slash.
std::string WorkDir() {
    return KHostSystem::GetWorkDirectory();
}

std::string LocaleFile(int32_t locale) {
    return WorkDir() + "/data/locale/" + SystemConfig::LocaleName(locale) + "/dspprofiles.yaml";
}

// Each set names one profile after its folder.
void WriteProfileFiles() {
    test::WriteConfigFile("dspprofiles.yaml",
                          "DspProfiles: [{Custom: {}}]\n---\nCustomDetectionTonesProfiles: []\n");
    for (int32_t locale = 0; locale < SystemConfig::LocaleCount; ++locale)
        rozozi::test::KTestEnvironment::WriteFile(
            LocaleFile(locale), rozozi::fstring("DspProfiles: [{%s: {AgcMaxGain: %d}}]\n",
                                                SystemConfig::LocaleName(locale), locale));
}

size_t ProfileCount(const KDSPDetectionProfiles& set) {
    return set.GetProfiles()->size();
}

TEST(KConfigLocale, InitLoadsTheCustomSetAndOneSetPerLocaleOnce) {
    WriteProfileFiles();
    Detection::init();
    ASSERT_NE(Detection::custom_locale_configuration_, nullptr);
    const KDSPDetectionProfiles* custom = Detection::custom_locale_configuration_.get();
    EXPECT_EQ(custom->GetPath(), WorkDir() + "/config/dspprofiles.yaml");
    EXPECT_NE(custom->Find("Custom"), nullptr);
    EXPECT_EQ(ProfileCount(*custom), 4u);
    ASSERT_EQ(Detection::locale_configurations_.size(), 12u);
    for (int32_t locale = 0; locale < SystemConfig::LocaleCount; ++locale) {
        const auto& set = *Detection::locale_configurations_[locale];
        const char* name = SystemConfig::LocaleName(locale);
        EXPECT_EQ(set.GetPath(), LocaleFile(locale));
        ASSERT_NE(set.Find(name), nullptr) << name;
        EXPECT_EQ(set.Find(name)->AgcMaxGain, locale);
        EXPECT_NE(set.Find(KDSPDetectionProfile::GSMDefaultProfile), nullptr);
    }
    // Later calls neither create nor load anything.
    test::WriteConfigFile("dspprofiles.yaml", "DspProfiles: [{Other: {}}]\n");
    Detection::init();
    EXPECT_EQ(Detection::custom_locale_configuration_.get(), custom);
    EXPECT_EQ(custom->Find("Other"), nullptr);
    EXPECT_EQ(Detection::locale_configurations_.size(), 12u);
}

TEST(KConfigLocale, ASetThatFailsStopsTheLoadingUntilTheNextReload) {
    WriteProfileFiles();
    std::filesystem::remove(LocaleFile(2));
    EXPECT_EQ(test::MessageOf<KTemplateException<KReloadable>>([] { Detection::init(); }),
              "Could not open file[" + LocaleFile(2) + "](dspprofiles.yaml:DspProfiles)");
    ASSERT_EQ(Detection::locale_configurations_.size(), 12u);
    EXPECT_EQ(ProfileCount(*Detection::custom_locale_configuration_), 4u);
    EXPECT_EQ(ProfileCount(*Detection::locale_configurations_[1]), 4u);
    // The failed set and the ones after it hold nothing, not even the
    // built-in profiles.
    for (int32_t locale = 2; locale < SystemConfig::LocaleCount; ++locale)
        EXPECT_EQ(ProfileCount(*Detection::locale_configurations_[locale]), 0u) << locale;
    EXPECT_NO_THROW(Detection::init());
    EXPECT_EQ(ProfileCount(*Detection::locale_configurations_[3]), 0u);
    WriteProfileFiles();
    KConfigReloader::Reload("dspprofiles");
    for (int32_t locale = 0; locale < SystemConfig::LocaleCount; ++locale)
        EXPECT_NE(Detection::locale_configurations_[locale]->Find(SystemConfig::LocaleName(locale)),
                  nullptr)
            << locale;
}

TEST(KConfigLocale, TheSampleWorkDirectoryHoldsEverySet) {
    test::CopySampleConfig();
    Detection::init();
    Tones::init();
    EXPECT_EQ(Detection::custom_locale_configuration_->Find("NoisyLine")->DtmfMinPower, -30);
    for (const auto& set : Detection::locale_configurations_)
        EXPECT_EQ(ProfileCount(*set), 3u) << set->GetPath();
    const auto fax = Tones::custom_locale_configuration_->Find("FaxTones");
    ASSERT_NE(fax, nullptr);
    ASSERT_EQ(fax->tones.size(), 2u);
    EXPECT_EQ(fax->tones[1].Tag, "CED");
    EXPECT_EQ(Tones::locale_configurations_.size(), 12u);
    EXPECT_EQ(Tones::locale_configurations_[11]->GetPath(), LocaleFile(11));
}

}  // namespace
}  // namespace config
