/*
 * Checks how YAML documents become named lists of custom tones. A case applies a document to the
 * fixture's set through test::Apply, which goes through the real loading path, and then looks
 * profiles up by name. The set is kept between the Apply calls of a case, so reloads can be
 * checked against what was loaded before.
 */
#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "KSectionTestSupport.h"
#include "VX9/Config/KDSPCustomTone.h"

namespace config {
namespace {

class KDSPCustomToneProfilesTest : public ::testing::Test {
protected:
    // Gives an empty list for an unknown name, which looks the same as a profile without tones; a
    // case that must tell them apart asks Find itself. Check the size before indexing the result.
    std::vector<KDSPCustomTone> Tones(const char* name) {
        const auto profile = set.Find(name);
        return profile ? profile->tones : std::vector<KDSPCustomTone>{};
    }

    KDSPCustomToneProfiles set;
};

TEST_F(KDSPCustomToneProfilesTest, ATonesKeysTakeTheirDefaults) {
    test::Apply(set, R"([{Fax: [
        {Frequency: 1100},
        {Frequency: 2100, Tolerance: 2.5, ValidationTime: 100, MaxPower: -3, MinPower: -40,
         Tag: CED},
        {Tag: ~}]}])");
    const auto tones = Tones("Fax");
    ASSERT_EQ(tones.size(), 3u);
    EXPECT_EQ(tones[0].Frequency, 1100u);
    EXPECT_EQ(tones[0].Tolerance, 5.0f);
    EXPECT_EQ(tones[0].ValidationTime, 40u);
    EXPECT_EQ(tones[0].MaxPower, 0);
    EXPECT_EQ(tones[0].MinPower, -36);
    EXPECT_EQ(tones[0].Tag, "");
    EXPECT_EQ(tones[1].Frequency, 2100u);
    EXPECT_EQ(tones[1].Tolerance, 2.5f);
    EXPECT_EQ(tones[1].ValidationTime, 100u);
    EXPECT_EQ(tones[1].MaxPower, -3);
    EXPECT_EQ(tones[1].MinPower, -40);
    EXPECT_EQ(tones[1].Tag, "CED");
    EXPECT_EQ(tones[2].Frequency, 0u);
    EXPECT_EQ(tones[2].Tag, "");
    EXPECT_EQ(set.Find("Fax")->name, "Fax");
    // The position counts from one and is that of the tone's mapping: the first tone opens on the
    // second line, after eight spaces.
    EXPECT_TRUE(
        test::Logged("Could not load 'Tolerance'(line=2,col=9) using default value (5.000000)."));
}

TEST_F(KDSPCustomToneProfilesTest, TheLastDefinitionGivesTheTonesAndTheListIsLoadedWhole) {
    std::string twelve = "[";
    for (int i = 1; i <= 12; ++i)
        twelve += "{Frequency: " + std::to_string(100 * i) + "},";
    twelve += "]";
    // The second Twice replaces the first instead of adding to it, so one tone is left, not three.
    // A scalar in place of a list still makes a profile, but an empty one.
    test::Apply(set, "[{Twice: [{Frequency: 1}, {Frequency: 2}], Many: " + twelve +
                         "}, {Twice: [{Frequency: 3}]}, {Scalar: none}]");
    const auto twice = Tones("Twice");
    ASSERT_EQ(twice.size(), 1u);
    EXPECT_EQ(twice[0].Frequency, 3u);
    const auto many = Tones("Many");
    ASSERT_EQ(many.size(), 12u);
    EXPECT_EQ(many[11].Frequency, 1200u);
    ASSERT_NE(set.Find("Scalar"), nullptr);
    EXPECT_TRUE(set.Find("Scalar")->tones.empty());
    EXPECT_EQ(set.GetProfiles()->size(), 3u);
}

TEST_F(KDSPCustomToneProfilesTest, AReloadKeepsRemovedProfilesAndAFailingOneChangesNothing) {
    test::Apply(set, "[{Old: [{Frequency: 1}]}]");
    test::Apply(set, "[{New: [{Frequency: 2}]}]");
    EXPECT_EQ(Tones("Old").size(), 1u);
    EXPECT_EQ(Tones("New").size(), 1u);
    const auto before = set.GetProfiles();
    // A tone list given as a mapping is refused by the YAML library.
    EXPECT_THROW(test::Apply(set, "[{New: {Frequency: 3}}]"), YAML::Exception);
    // Compares the pointers, not the contents: a failed load must leave the very same map in
    // place.
    EXPECT_EQ(set.GetProfiles(), before);
    EXPECT_EQ(Tones("New")[0].Frequency, 2u);
}

TEST_F(KDSPCustomToneProfilesTest, AnEmptyDocumentHoldsNoProfile) {
    test::Apply(set, "[]");
    EXPECT_TRUE(set.GetProfiles()->empty());
    EXPECT_STREQ(KDSPCustomToneProfiles::File, "dspprofiles");
    EXPECT_STREQ(KDSPCustomToneProfiles::Document, "CustomDetectionTonesProfiles");
}

}  // namespace
}  // namespace config
