#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "KSampleWorkDir.h"
#include "KSectionTestSupport.h"
#include "ROzozi/KLogFilter.h"
#include "ROzozi/KRemoteLogSpecs.h"
#include "VX9/Config/CallerIdDetectorProfiles.h"
#include "VX9/Config/CallerIdGeneratorProfiles.h"
#include "VX9/Config/FaxConfig.h"
#include "VX9/Config/KCasPbxProfile.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KCollectCallParams.h"
#include "VX9/Config/KDSPDetectionConfig.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/KFxoProfile.h"
#include "VX9/Config/KFxsProfile.h"
#include "VX9/Config/KGsmProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/Config/KR2Profile.h"
#include "VX9/Config/KTargetedSettings.h"
#include "VX9/Config/MediaServerConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/VX9RConfig.h"
#include "board/Common/ConfigSections/NetworkConfig.h"
#include "callprogress/Config/CallAnalyzerConfig.h"
#include "callprogress/Config/CallProgressConfig.h"
#include "callprogress/Config/ZARUAnalyticsConfig.h"
#include "voip/Config/VoIPConfig.h"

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
        EXPECT_FALSE(filter.IsActive(klTrace, source, KLogAllOptions))
            << GetStringKLogSource(source);
        EXPECT_EQ(filter.GetNeverMask(source), KLogAllOptions) << GetStringKLogSource(source);
    }
}

// ---- profiles.yaml and the target lists of system.yaml

// A document of a sample file.
YAML::Node SampleDocument(const std::string& file, const std::string& name) {
    for (const YAML::Node& document : YAML::LoadAll(test::SampleFile(file)))
        if (document[name])
            return document[name];
    return YAML::Node();
}

bool IsNumber(const std::string& text) {
    size_t used = 0;
    try {
        std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

// Another value that the key's reader keeps, so that a changed key shows:
// the neighbouring number, the other truth value, another text; keys whose
// neighbouring value would be refused (and read as the default) take one
// from the table.
std::string ChangedValue(const std::string& key, const std::string& value) {
    static const std::map<std::string, std::string> byKey{
        {"DefaultHLC", "132"},
        {"DefaultOrigTypeOfNumber", "16"},
        {"DefaultDestTypeOfNumber", "16"},
        {"RestartProcedureOnLinkEstablish", "multiple"},
        {"BeepFrequency", "425"},
        {"Default", "2"},  // the R2 channels' direction: outgoing only
    };
    if (const auto it = byKey.find(key); it != byKey.end())
        return it->second;
    if (value == "true" || value == "false")
        return value == "true" ? "false" : "true";
    if (IsNumber(value))
        return OneMore(value);
    return value + "x";
}

// Calls `visit` with a copy of `entry` in which one key (in nested mappings
// and lists too) has another value, for every key but the profile's Type
// and SubType, which choose the reader.
using Step = std::variant<std::string, size_t>;
using Visit = std::function<void(const std::string& where, const YAML::Node& changed)>;

void VisitChanges(const YAML::Node& entry, const YAML::Node& node, std::vector<Step>& path,
                  const std::string& key, const Visit& visit) {
    if (node.IsScalar()) {
        YAML::Node changed = YAML::Clone(entry);
        YAML::Node at = changed;
        std::string where;
        for (size_t n = 0; n < path.size(); ++n) {
            const bool last = n + 1 == path.size();
            const YAML::Node value = YAML::Load(ChangedValue(key, node.Scalar()));
            if (const auto* name = std::get_if<std::string>(&path[n])) {
                where += "/" + *name;
                if (last)
                    at[*name] = value;
                else
                    at.reset(at[*name]);
            } else {
                const size_t index = std::get<size_t>(path[n]);
                where += "/" + std::to_string(index);
                if (last)
                    at[index] = value;
                else
                    at.reset(at[index]);
            }
        }
        visit(where, changed);
        return;
    }
    if (node.IsSequence()) {
        for (size_t index = 0; index < node.size(); ++index) {
            path.push_back(index);
            VisitChanges(entry, node[index], path, key, visit);
            path.pop_back();
        }
        return;
    }
    for (const auto& item : node) {
        const std::string name = item.first.as<std::string>();
        if (path.empty() && (name == "Type" || name == "SubType"))
            continue;
        path.push_back(name);
        VisitChanges(entry, item.second, path, name, visit);
        path.pop_back();
    }
}

void VisitChanges(const YAML::Node& entry, const Visit& visit) {
    std::vector<Step> path;
    VisitChanges(entry, entry, path, "", visit);
}

KChannelGroupProfile ReadProfile(const YAML::Node& node) {
    KChannelGroupProfile profile;
    node >> profile;
    return profile;
}

template <typename Part>
bool SamePart(const KSignalingProfile* a, const KSignalingProfile* b) {
    const auto* x = dynamic_cast<const Part*>(a);
    const auto* y = dynamic_cast<const Part*>(b);
    return x && y && *x == *y;
}

bool SameProfile(const KChannelGroupProfile& a, const KChannelGroupProfile& b) {
    if (a.GetSignaling() != b.GetSignaling() || a.GetPartKind() != b.GetPartKind() ||
        a.GetType() != b.GetType() ||
        a.GetIdentityRequestPosition() != b.GetIdentityRequestPosition())
        return false;
    const KSignalingProfile* x = a.GetSignalingPart().get();
    const KSignalingProfile* y = b.GetSignalingPart().get();
    using P = KChannelGroupProfile;
    switch (a.GetPartKind()) {
        case P::kpkIsdn:
            return SamePart<KIsdnProfile>(x, y);
        case P::kpkR2:
            return SamePart<KR2Profile>(x, y);
        case P::kpkCasPbx:
            return SamePart<KCasPbxProfile>(x, y);
        case P::kpkGsm:
            return SamePart<KGsmProfile>(x, y);
        case P::kpkFxs:
            return SamePart<KFxsProfile>(x, y);
        case P::kpkFxo:
            return SamePart<KFxoProfile>(x, y);
        default:
            return x == y;  // the shared null part
    }
}

// The profile that only its Type and SubType choose: every key at its default.
KChannelGroupProfile DefaultProfileLike(const YAML::Node& entry) {
    YAML::Node chosen(YAML::NodeType::Map);
    for (const char* key : {"Type", "SubType"})
        if (entry[key])
            chosen[key] = entry[key];
    return ReadProfile(chosen);
}

// The signalling part's keys of each part kind, besides Type, SubType and
// IdentityRequestPosition.
const std::map<uint32_t, size_t> kPartKeys{
    {KChannelGroupProfile::kpkNull, 0}, {KChannelGroupProfile::kpkIsdn, 15},
    {KChannelGroupProfile::kpkR2, 16},  {KChannelGroupProfile::kpkCasPbx, 10},
    {KChannelGroupProfile::kpkGsm, 8},  {KChannelGroupProfile::kpkFxs, 5},
    {KChannelGroupProfile::kpkFxo, 7},
};

TEST(KSampleDefaults, EveryChannelGroupProfileShowsEveryKeyOfItsSignallingAtItsDefault) {
    test::CopySampleConfig();  // the FXS part reads the ring cadence of the System section
    const YAML::Node document = SampleDocument("profiles.yaml", "ChannelGroupProfiles");
    ASSERT_TRUE(document.IsSequence()) << "no ChannelGroupProfiles in the sample";
    std::map<uint32_t, size_t> kinds;
    for (const YAML::Node& item : document)
        for (const auto& named : item) {
            const std::string name = named.first.as<std::string>();
            const YAML::Node& entry = named.second;
            const KChannelGroupProfile read = ReadProfile(entry);
            const KChannelGroupProfile defaults = DefaultProfileLike(entry);
            ++kinds[read.GetPartKind()];
            EXPECT_NE(read.GetSignaling(), ksigInactive) << name;
            EXPECT_TRUE(SameProfile(read, defaults)) << name;
            const size_t chosenBy = entry["SubType"] ? 2 : 1;
            EXPECT_EQ(entry.size(), chosenBy + 1 + kPartKeys.at(read.GetPartKind())) << name;
            EXPECT_TRUE(entry["IdentityRequestPosition"]) << name;
            if (entry["IsdnTimers"]) {
                EXPECT_EQ(entry["IsdnTimers"].size(), 16u) << name;
            }
            VisitChanges(entry, [&](const std::string& where, const YAML::Node& changed) {
                EXPECT_FALSE(SameProfile(ReadProfile(changed), defaults)) << name << where;
            });
        }
    // One profile of each signalling part at least, so that each part's keys show.
    for (const auto& [kind, keys] : kPartKeys)
        EXPECT_GE(kinds[kind], 1u) << KChannelGroupProfile::GetStringPartKind(kind);
}

template <typename Entry>
Entry ReadEntry(const YAML::Node& node) {
    Entry entry;
    node >> entry;
    return entry;
}

// A value of a target list given for every target ('*.*' alone) with every
// key of its record at the record's default.
template <typename Entry>
void ExpectEveryKeyAtItsDefault(const YAML::Node& section, const char* key, size_t keys) {
    const YAML::Node targets = section[key];
    ASSERT_TRUE(targets.IsMap()) << key;
    EXPECT_EQ(targets.size(), 1u) << key;
    const YAML::Node entry = targets["*.*"];
    ASSERT_TRUE(entry.IsMap()) << key;
    EXPECT_EQ(entry.size(), keys) << key;
    EXPECT_TRUE(ReadEntry<Entry>(entry) == Entry()) << key;
    VisitChanges(entry, [&](const std::string& where, const YAML::Node& changed) {
        EXPECT_FALSE(ReadEntry<Entry>(changed) == Entry()) << key << where;
    });
}

TEST(KSampleDefaults, TheFeaturesAndDspListsShowEveryKeyAtItsDefault) {
    const YAML::Node features = SampleDocument("system.yaml", "Features");
    ASSERT_TRUE(features.IsMap()) << "no Features in the sample's system.yaml";
    EXPECT_EQ(features.size(), 5u);
    // The switches are off: their target lists name nothing.
    for (const char* key :
         {"AutoAGC", "AutoDtmfSuppression", "AutoEchoCanceller", "AutoCallAnalyzer"}) {
        ASSERT_TRUE(features[key] && features[key].IsScalar()) << key;
        for (const char* kind : {"E1", "FXO", "GSM"})
            EXPECT_FALSE(IsSwitchOn(features, key, 4711, 0, kind, 3)) << key << " " << kind;
    }
    ExpectEveryKeyAtItsDefault<KCollectCallParams>(features, "DropCollectCalls", 5);

    const YAML::Node dsp = SampleDocument("system.yaml", "DSP");
    ASSERT_TRUE(dsp.IsMap()) << "no DSP in the sample's system.yaml";
    EXPECT_EQ(dsp.size(), 2u);
    ExpectEveryKeyAtItsDefault<KDSPDetectionConfig>(dsp, "Detection", 10);
    ExpectEveryKeyAtItsDefault<KDSPGenerationConfig>(dsp, "Generation", 5);
}

// The record a section reads from the sample's document and the one it
// reads from a document without its keys (but the one it requires, when it
// requires one) are the same.
template <typename Section, typename Values>
void ExpectTheSampleSectionAtItsDefaults(const char* name, void (*comparable)(Values&) = nullptr,
                                         const char* required = nullptr) {
    const YAML::Node document = SampleDocument("system.yaml", name);
    ASSERT_TRUE(document.IsMap()) << "no " << name << " in the sample's system.yaml";
    Section sample;
    KConfigReloader::Reload(sample, false, document);
    YAML::Node bare(YAML::NodeType::Map);
    if (required)
        bare[required] = document[required];
    Section missing;
    KConfigReloader::Reload(missing, false, bare);
    Values read = *sample.Get();
    Values defaults = *missing.Get();
    if (comparable) {
        comparable(read);
        comparable(defaults);
    }
    EXPECT_TRUE(read == defaults) << name;
}

// The document a System record keeps for its targeted keys is a copy per load.
void WithoutDocument(KSystemValues& values) {
    values.document.reset();
}

TEST(KSampleDefaults, EverySectionOfTheSystemFileReadsAsItsDefaults) {
    test::CopySampleConfig();  // the locales that DetectionLocale names
    ExpectTheSampleSectionAtItsDefaults<NetworkConfig, KNetworkValues>("Network");
    ExpectTheSampleSectionAtItsDefaults<SystemConfig, KSystemValues>("System", &WithoutDocument);
    ExpectTheSampleSectionAtItsDefaults<VoIPConfig, KVoIPValues>("VoIP");
    ExpectTheSampleSectionAtItsDefaults<MediaServerConfig, KMediaServerValues>("MediaServer");
    ExpectTheSampleSectionAtItsDefaults<CallAnalyzerConfig, KCallAnalyzerValues>("CallAnalyzer");
    ExpectTheSampleSectionAtItsDefaults<FaxConfig, KFaxValues>("Fax");
    ExpectTheSampleSectionAtItsDefaults<VX9RConfig, KVX9RValues>("VX9r");
    // The cadences are the sample's own choice: the section requires them.
    ExpectTheSampleSectionAtItsDefaults<CallProgressConfig, KCallProgressValues>(
        "CallProgress", nullptr, "Cadences");
    ExpectTheSampleSectionAtItsDefaults<ZARUAnalyticsConfig, KAnalyticsValues>("HMPAnalytics");
}

}  // namespace
}  // namespace config
