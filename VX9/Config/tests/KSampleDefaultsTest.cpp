#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>

#include "KSampleWorkDir.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "VX9/Config/CallerIdDetectorProfiles.h"
#include "VX9/Config/CallerIdGeneratorProfiles.h"
#include "VX9/Config/KDSPDetectionProfile.h"

// The sample work directory shows every key at its default, so that an
// operator can read the defaults off it; these tests keep it from drifting.
namespace config {
namespace {

using detail::fromConfig;

bool SameDspForm(const KDSPDetectionProfile& a, const KDSPDetectionProfile& b) {
    return std::memcmp(fromConfig(a).Bytes().data(), fromConfig(b).Bytes().data(),
                       KDSPDetectionParams::Size) == 0;
}

// The sample's "Default" entry of its DspProfiles document.
YAML::Node SampleDefaultDspProfile() {
    for (const YAML::Node& document : YAML::LoadAll(test::SampleFile("dspprofiles.yaml")))
        if (document["DspProfiles"])
            for (const YAML::Node& entry : document["DspProfiles"])
                if (entry[KDSPDetectionProfile::DefaultProfile])
                    return entry[KDSPDetectionProfile::DefaultProfile];
    return YAML::Node();
}

// A number one larger, written as the sample writes numbers.
std::string OneMore(const std::string& number) {
    const double next = std::stod(number) + 1;
    std::ostringstream text;
    if (std::floor(next) == next)
        text << static_cast<long long>(next);
    else
        text << next;
    return text.str();
}

// Another valid value of a caller-ID key, so that a changed key shows.
std::string Other(const std::string& value) {
    static const std::map<std::string, std::string> others{
        {"true", "false"}, {"false", "true"}, {"SDMF", "MDMF"}, {"MDMF", "SDMF"},
        {"V23", "BELL"},   {"BELL", "V23"},   {"A", "B"},       {"C", "D"}};
    const auto it = others.find(value);
    return it == others.end() ? OneMore(value) : it->second;
}

// A caller-ID profile read from `node` as its description lists it.
template <typename Profile>
std::string Described(const YAML::Node& node) {
    Profile profile;
    (node ? node : YAML::Load("{}")) >> profile;
    rozozi::kstring text;
    profile.info(text);
    // The FSK detector's description leaves out what it hands to the DSP.
    if constexpr (std::is_same_v<Profile, CallerIdFSKDetectorProfile>)
        text += rozozi::fstring("Modulation %d, Trigger %d\n", static_cast<int>(profile.Modulation),
                                static_cast<int>(profile.Trigger));
    return text;
}

KDSPDetectionProfile Read(const YAML::Node& node) {
    KDSPDetectionProfile profile;
    node >> profile;
    return profile;
}

TEST(KSampleDefaults, TheDefaultDspProfileNamesEveryDetectionKeyAtItsDefault) {
    const YAML::Node entry = SampleDefaultDspProfile();
    ASSERT_TRUE(entry.IsMap()) << "no Default profile in the sample's dspprofiles.yaml";
    EXPECT_EQ(entry.size(), 38u);
    EXPECT_TRUE(SameDspForm(Read(entry), KDSPDetectionProfile()));
    // Each key is one the profile reads: another value there changes the
    // profile, which a misspelt key (read as absent) would not.
    for (const auto& key : entry) {
        const std::string name = key.first.as<std::string>();
        YAML::Node changed = YAML::Clone(entry);
        changed[name] = YAML::Load(OneMore(key.second.as<std::string>()));
        EXPECT_FALSE(SameDspForm(Read(changed), KDSPDetectionProfile())) << name;
    }
}

// Every entry of a callerid.yaml document, read as a `Profile`, names the
// profile's `keys` keys at their defaults.
template <typename Profile>
void ExpectEveryKeyAtItsDefault(const std::string& document, size_t keys) {
    bool found = false;
    for (const YAML::Node& file : YAML::LoadAll(test::SampleFile("callerid.yaml")))
        for (const YAML::Node& item : file[document])
            for (const auto& entry : item) {
                found = true;
                const std::string name = entry.first.as<std::string>();
                EXPECT_EQ(entry.second.size(), keys) << document << " " << name;
                EXPECT_EQ(Described<Profile>(entry.second), Described<Profile>(YAML::Node()))
                    << document << " " << name;
                for (const auto& key : entry.second) {
                    YAML::Node changed = YAML::Clone(entry.second);
                    changed[key.first.as<std::string>()] =
                        YAML::Load(Other(key.second.as<std::string>()));
                    EXPECT_NE(Described<Profile>(changed), Described<Profile>(entry.second))
                        << document << " " << name << " " << key.first.as<std::string>();
                }
            }
    EXPECT_TRUE(found) << "no " << document << " profile in the sample";
}

TEST(KSampleDefaults, TheCallerIdProfilesShowTheirDefaults) {
    ExpectEveryKeyAtItsDefault<CallerIdDTMFGeneratorProfile>("DTMFGenerator", 9);
    ExpectEveryKeyAtItsDefault<CallerIdFSKGeneratorProfile>("FSKGenerator", 9);
    ExpectEveryKeyAtItsDefault<CallerIdDTMFDetectorProfile>("DTMFDetector", 8);
    ExpectEveryKeyAtItsDefault<CallerIdFSKDetectorProfile>("FSKDetector", 5);
}

// The sample's klog.cfg: the default sizes, no log server and every Trace
// option of every source with a section off.
TEST(KSampleDefaults, TheLogSettingsKeepEveryTraceOptionOff) {
    test::WriteConfigFile("klog.cfg", test::SampleFile("klog.cfg"));
    KLogFilter filter;
    filter.LoadConfig();
    EXPECT_EQ(filter.MaxLogSize(), KLOG_DEFAULT_MAX_FILE_SIZE);
    EXPECT_EQ(filter.MaxTotalLogSize(), KLOG_DEFAULT_MAX_TOTAL_LOG_SIZE);
    EXPECT_EQ(rozozi::KRemoteLogSpecs::Instance().GetRemoteLogHost(), "");
    EXPECT_EQ(rozozi::KRemoteLogSpecs::Instance().GetRemoteLogPort(), 14110);
    EXPECT_FALSE(filter.IsFullLog());
    for (int s = klsVX9; s < MaxSources; ++s) {
        const auto source = static_cast<KLogSource>(s);
        EXPECT_FALSE(filter.IsActive(klTrace, source, KLogAllOptions)) << GetStringKLogSource(source);
        EXPECT_EQ(filter.GetNeverMask(source), KLogAllOptions) << GetStringKLogSource(source);
    }
}

}  // namespace
}  // namespace config
