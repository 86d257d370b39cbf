#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/KChannelGroupProfile.h"
#include "VX9/Config/KIsdnProfile.h"
#include "VX9/Config/KR2Profile.h"

namespace config {
namespace {

using test::CountLinesEndingWith;
using test::MessageOf;

KChannelGroupProfile Read(const std::string& yaml) {
    KChannelGroupProfile profile;
    YAML::Load(yaml) >> profile;
    return profile;
}

TEST(KChannelGroupProfile, TypeAndSubTypeChooseTheSignalling) {
    struct Case {
        const char* type;
        const char* subType;
        KSignaling signaling;
        uint32_t kind;
        bool hostRunR2 = false;
    };
    using P = KChannelGroupProfile;
    const Case cases[] = {
        {"ISDN", "PRI Network", ksigISDNNetwork, P::kpkIsdn},
        {"ISDN", "Network", ksigISDNNetwork, P::kpkIsdn},
        {"ISDN", "Passive", ksigISDNPassive, P::kpkIsdn},
        {"ISDN", "PRI Passive", ksigISDNPassive, P::kpkIsdn},
        {"ISDN", "network", ksigISDNUser, P::kpkIsdn},
        {"ISDN", "", ksigISDNUser, P::kpkIsdn},
        {"R2", "Passive", ksigOpenR2, P::kpkR2},
        {"R2", "R2 Passive", ksigOpenR2, P::kpkR2},
        {"R2", "Brazil", ksigR2Digital, P::kpkR2},
        {"R2", "DTMF", ksigR2DTMF, P::kpkR2},
        {"R2", "R2 DTMF", ksigR2DTMF, P::kpkR2},
        {"R2", "Host", ksigR2Digital, P::kpkR2, true},
        {"R2", "host", ksigR2Digital, P::kpkR2},
        {"R2", "", ksigR2Digital, P::kpkR2},
        {"GSM", "Passive", ksigGSM, P::kpkGsm},
        {"CAS PBX", "EL7", ksigCASEL7, P::kpkCasPbx},
        {"CAS PBX", "LC", ksigE1LC, P::kpkCasPbx},
        {"CAS PBX", "", ksigLineSide, P::kpkCasPbx},
        {"CAS", "LC", ksigOpenCAS, P::kpkNull},
        {"FXS", "", ksigAnalogFXS, P::kpkFxs},
        {"FXO", "", ksigAnalogFXO, P::kpkFxo},
        {"ISUP", "Passive", ksigISUPPassive, P::kpkNull},
        {"ISUP", "", ksigISUP, P::kpkNull},
        {"CCS", "", ksigOpenCCS, P::kpkNull},
        {"Disabled", "", ksigInactive, P::kpkNull},
        {"Deactivated", "", ksigInactive, P::kpkNull},
    };
    test::WriteConfigFile("system.yaml", "System: {}\n");
    for (const Case& c : cases) {
        const KChannelGroupProfile profile = Read(rozozi::fstring(
            "{Type: '%s', SubType: '%s', IdentityRequestPosition: 4}", c.type, c.subType));
        EXPECT_EQ(profile.GetSignaling(), c.signaling) << c.type << "/" << c.subType;
        EXPECT_EQ(profile.GetPartKind(), c.kind) << c.type << "/" << c.subType;
        EXPECT_EQ(profile.GetType(), c.type);
        EXPECT_EQ(profile.GetIdentityRequestPosition(), 4u);
        EXPECT_EQ(profile.GetSignalingPart() == KNullProfile::Instance(), c.kind == P::kpkNull);
        EXPECT_EQ(profile.IsHostRunR2(), c.hostRunR2) << c.type << "/" << c.subType;
    }
}

TEST(KChannelGroupProfile, AnUnknownTypeLoadsAsDeactivatedKeepingItsText) {
    const KChannelGroupProfile profile = Read("{Type: isdn, DefaultHLC: 130}");
    EXPECT_EQ(profile.GetSignaling(), ksigInactive);
    EXPECT_EQ(profile.GetType(), "isdn");
    EXPECT_EQ(profile.GetSignalingPart(), KNullProfile::Instance());
    EXPECT_EQ(
        CountLinesEndingWith("| Invalid ChannelGroupProfile:Type: isdn, loading as Deactivated."),
        1u);
}

TEST(KChannelGroupProfile, AnUnreadableTypeLoadsAsDeactivated) {
    struct Case {
        const char* yaml;
        const char* line;
    };
    for (const Case& c :
         {Case{"\n  {IdentityRequestPosition: 0}", "(lin=1,col=2) loading as Deactivated"},
          Case{"Type: [ISDN]", "(lin=0,col=6) loading as Deactivated"}}) {
        const KChannelGroupProfile profile = Read(c.yaml);
        EXPECT_EQ(profile.GetType(), "Deactivated");
        EXPECT_EQ(profile.GetSignaling(), ksigInactive);
        EXPECT_EQ(CountLinesEndingWith(std::string("| Could not read ChannelGroupProfile:Type ") +
                                       c.line),
                  1u)
            << c.yaml;
    }
}

TEST(KChannelGroupProfile, AskingForAnotherPartAnswersASharedDefault) {
    const KChannelGroupProfile cas = Read("{Type: CAS}");
    const KR2Profile& first = cas.GetSignalingConfig<KR2Profile>();
    const KR2Profile& second = Read("{Type: FXO}").GetSignalingConfig<KR2Profile>();
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(first.DisconnectConfirmationTime, 90000u);
    EXPECT_EQ(CountLinesEndingWith("| Wrong profile conversion! (KNullProfile to KR2Profile)"), 1u);
    EXPECT_EQ(CountLinesEndingWith("| Wrong profile conversion! (KFxoProfile to KR2Profile)"), 1u);
    const KChannelGroupProfile r2 = Read("{Type: R2, SeizeTimeout: 9000}");
    EXPECT_EQ(r2.GetSignalingConfig<KR2Profile>().SeizeTimeout, 9000u);
}

TEST(KChannelGroupProfiles, LoadsEveryEntryAndAlwaysHasDeactivated) {
    KChannelGroupProfiles profiles;
    KConfigReloader::Reload(profiles, false, YAML::Load(R"(
- E1 ISDN: {Type: ISDN, SubType: Network}
  R2 Brazil: {Type: R2}
- Lines: {Type: CAS}
)"));
    const auto all = profiles.GetProfiles();
    std::vector<std::string> names;
    for (const auto& [name, profile] : *all)
        names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"Deactivated", "E1 ISDN", "Lines", "R2 Brazil"}));
    EXPECT_EQ(profiles.Get("E1 ISDN")->GetSignaling(), ksigISDNNetwork);
    EXPECT_EQ(profiles.Get("Deactivated")->GetSignalingPart(), KNullProfile::Instance());
    EXPECT_EQ(profiles.Find("e1 isdn"), nullptr);
    EXPECT_EQ(MessageOf<KBaseException>([&] { profiles.Get("Missing"); }),
              "Invalid profile name \"Missing\" (ChannelGroupProfiles - profiles.yaml)");
}

TEST(KChannelGroupProfiles, AReloadReplacesProfilesWholeAndKeepsRemovedOnes) {
    KChannelGroupProfiles profiles;
    KConfigReloader::Reload(profiles, false,
                            YAML::Load("[{A: {Type: ISDN, LAPDWindowSize: 3}, B: {Type: FXO}}]"));
    const std::shared_ptr<const KChannelGroupProfile> held = profiles.Get("A");
    KConfigReloader::Reload(profiles, false, YAML::Load("[{A: {Type: ISDN, LAPDWindowSize: 5}}]"));
    EXPECT_EQ(held->GetSignalingConfig<KIsdnProfile>().LAPDWindowSize, 3u);
    EXPECT_EQ(profiles.Get("A")->GetSignalingConfig<KIsdnProfile>().LAPDWindowSize, 5u);
    EXPECT_NE(profiles.Get("A")->GetSignalingPart(), held->GetSignalingPart());
    EXPECT_EQ(profiles.Get("B")->GetSignaling(), ksigAnalogFXO);
}

TEST(KChannelGroupProfiles, AFailingDocumentLeavesTheLiveProfiles) {
    KChannelGroupProfiles profiles;
    KConfigReloader::Reload(profiles, false, YAML::Load("[{A: {Type: ISDN}}]"));
    const auto before = profiles.GetProfiles();
    EXPECT_EQ(
        MessageOf<KTemplateException<KReloadable>>([&] {
            KConfigReloader::Reload(
                profiles, false,
                YAML::Load("[{A: {Type: R2}, B: {Type: ISDN, DefaultOrigNumberingPlan: 2}}]"));
        }),
        "Invalid value (2) for \"OrigNumberingPlan\"");
    EXPECT_EQ(profiles.GetProfiles(), before);
    EXPECT_EQ(profiles.Get("A")->GetSignaling(), ksigISDNUser);
}

TEST(KChannelGroupProfiles, YamlErrorsInAProfileNameTheirPlace) {
    KChannelGroupProfiles profiles;
    const std::string message = MessageOf<KBaseException>([&] {
        KConfigReloader::Reload(profiles, false,
                                YAML::Load("- A:\n    Type: R2\n    Channels: {3: x}\n"));
    });
    EXPECT_TRUE(message.starts_with("Error loading channel group config profile: '")) << message;
    EXPECT_TRUE(message.ends_with("' at line=3,col=19")) << message;
    EXPECT_EQ(profiles.GetProfiles()->size(), 0u);
}

}  // namespace
}  // namespace config
