/*
 * Checks detection profiles on their way from YAML to the 156-byte block meant for the DSP. The
 * first cases read a single profile with Read, convert it with fromConfig and look at floats and
 * words by byte offset. The later ones load whole documents into a KDSPDetectionProfiles set,
 * where built-in profiles, repeated names and reloads come into play. The offsets and scaled
 * values written here pin the binary layout, so a change of field order or unit in the conversion
 * has to show up as a failure.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "KConfigTestSupport.h"
#include "KSectionTestSupport.h"
#include "VX9/Config/KDSPDetectionProfile.h"

namespace config {
namespace {

using detail::dbm0ToFloat;
using detail::dbToFloat;
using detail::fromConfig;
using P = KDSPDetectionProfile;

// Starts from a fresh profile, so a key missing from the text ends at its general default and not
// at a built-in profile's value.
KDSPDetectionProfile Read(const std::string& yaml) {
    KDSPDetectionProfile profile;
    YAML::Load(yaml) >> profile;
    return profile;
}

TEST(KDSPDetectionParams, TheDefaultProfileInItsDspForm) {
    const KDSPDetectionParams params = fromConfig(KDSPDetectionProfile());
    struct Float {
        size_t offset;
        float value;
    };
    // Tolerances are percentages in the configuration and fractions in the block: the default
    // DtmfTolerance of 2.5 becomes 0.025. Exact comparison works because both sides are the same
    // float.
    for (const Float& f : {
             Float{60, 0.025f},
             Float{84, 0.075f},
             Float{88, 0.075f},
             Float{92, 0.015f},
             Float{96, 0.015f},
             Float{100, 0.015f},
             Float{68, 0.7f},
             Float{72, 0.8f},
             Float{76, 400.0f},
             Float{80, 450.0f},
             Float{104, 4.0f},
         })
        EXPECT_EQ(params.FloatAt(f.offset), f.value) << f.offset;
    struct Word {
        size_t offset;
        uint32_t value;
    };
    // The word at 148 has no key of its own. It is the longest validation time plus 20, here 80 +
    // 20 = 100.
    for (const Word& w : {
             Word{108, 10},
             Word{112, 48},
             Word{116, 40},
             Word{120, 32},
             Word{136, 32},
             Word{140, 48},
             Word{144, 80},
             Word{148, 100},
             Word{152, 24},
         })
        EXPECT_EQ(params.WordAt(w.offset), w.value) << w.offset;
    // The powers: 0, -36, 0, -39 ... dBm0, silence at -42.
    EXPECT_NEAR(params.FloatAt(0), 0.2426f, 1e-4);
    EXPECT_NEAR(params.FloatAt(4), 6.095e-5f, 1e-8);
    EXPECT_EQ(params.FloatAt(12), dbm0ToFloat(-39));
    EXPECT_NEAR(params.FloatAt(56), 1.531e-5f, 1e-8);
    // The default twist of -12 dB as a power ratio, 10^(-12/10).
    EXPECT_NEAR(params.FloatAt(64), 0.06310f, 1e-5);
    // Little-endian on the wire: 0.025f is 0x3CCCCCCD, 100 is 0x64.
    const auto& bytes = params.Bytes();
    // Offsets 0 to 104 hold 27 floats and 108 to 152 hold 12 words, 39 fields of four bytes. The
    // assertion must come before the slices below, which would otherwise run past the end of a
    // shorter block.
    ASSERT_EQ(bytes.size(), 156u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 60, bytes.begin() + 64),
              (std::vector<uint8_t>{0xCD, 0xCC, 0xCC, 0x3C}));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 148, bytes.begin() + 152),
              (std::vector<uint8_t>{0x64, 0x00, 0x00, 0x00}));
}

TEST(KDSPDetectionParams, EveryKeyReachesItsOwnPlace) {
    // Values that differ from every default and from each other.
    const KDSPDetectionProfile profile = Read(R"({
        DtmfMaxPower: -1, DtmfMinPower: -2, DialToneMaxPower: -3, DialToneMinPower: -4,
        t600HzMaxPower: -5, t600HzMinPower: -6, t1000HzMaxPower: -7, t1000HzMinPower: -8,
        t1100HzMaxPower: -9, t1100HzMinPower: -10, t2100HzMaxPower: -11, t2100HzMinPower: -12,
        DualToneMaxPower: -13, DualToneMinPower: -14, SilenceMaxPower: -15,
        DtmfTolerance: 1, DtmfMaxTwist: -6, DtmfMaxHarmonicDist: 0.25,
        DialToneMaxHarmonicDist: 0.125, DialToneMinFreq: 300, DialToneMaxFreq: 500,
        t600HzTolerance: 2, t1000HzTolerance: 3, t1100HzTolerance: 4, t2100HzTolerance: 5,
        DualToneTolerance: 6, AgcMaxGain: -2, DtmfSuppressionTime: 7,
        DtmfValidationTime: 101, DialToneValidationTime: 102, t600HzValidationTime: 103,
        t1000HzValidationTime: 104, t1100HzValidationTime: 105, t2100HzValidationTime: 106,
        DualToneValidationTime: 107, SilenceValidationTime: 108, VoiceValidationTime: 109,
        MfcValidationTime: 110})");
    const KDSPDetectionParams params = fromConfig(profile);
    // The document lists the fifteen power keys in block order with values -1 to -15, so slot i
    // holds -1 - i; the last, SilenceMaxPower, is -15 at offset 56. Two swapped fields would fail
    // at both offsets.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(params.FloatAt(4 * i), dbm0ToFloat(-1 - i)) << 4 * i;
    EXPECT_EQ(params.FloatAt(60), 0.01f);
    EXPECT_EQ(params.FloatAt(64), dbToFloat(-6));
    EXPECT_EQ(params.FloatAt(68), 0.25f);
    EXPECT_EQ(params.FloatAt(72), 0.125f);
    EXPECT_EQ(params.FloatAt(76), 300.0f);
    EXPECT_EQ(params.FloatAt(80), 500.0f);
    // The five tone tolerances, 2 to 6 percent, follow each other from offset 84; the last,
    // DualToneTolerance, is 0.06 at offset 100.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(params.FloatAt(84 + 4 * i), (2.0f + i) / 100.0f) << 84 + 4 * i;
    EXPECT_EQ(params.FloatAt(104), -2.0f);
    EXPECT_EQ(params.WordAt(108), 7u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ(params.WordAt(112 + 4 * i), 101 + i) << 112 + 4 * i;
    // The longest of the nine times is 109, and 109 + 20 = 129. The MFC time of 110 would have
    // given 130 had it been counted.
    EXPECT_EQ(params.WordAt(148), 129u);
    EXPECT_EQ(params.WordAt(152), 110u);
}

TEST(KDSPDetectionParams, TheLongestValidationLeavesOutSuppressionAndMfc) {
    const char* const allZero = R"({
        DtmfValidationTime: 0, DialToneValidationTime: 0, t600HzValidationTime: 0,
        t1000HzValidationTime: 0, t1100HzValidationTime: 0, t2100HzValidationTime: 0,
        DualToneValidationTime: 0, SilenceValidationTime: 0, VoiceValidationTime: 0,
        DtmfSuppressionTime: 500, MfcValidationTime: 600})";
    const KDSPDetectionParams zero = fromConfig(Read(allZero));
    EXPECT_EQ(zero.WordAt(112), 0u);
    // Only the added 20 is left when all nine times are zero, although the suppression time is 500
    // and the MFC time 600.
    EXPECT_EQ(zero.WordAt(148), 20u);
    // The largest is taken wherever it stands, also the first of the nine.
    EXPECT_EQ(fromConfig(Read("{DtmfValidationTime: 300}")).WordAt(148), 320u);
    // The other times keep their defaults, so 90 wins only because it exceeds the voice default of
    // 80.
    EXPECT_EQ(fromConfig(Read("{DialToneValidationTime: 90}")).WordAt(148), 110u);
}

TEST(KDSPDetectionParams, LevelConversions) {
    struct Case {
        float value;
        double expected;
    };
    // Both conversions raise ten to a tenth of the level; the dBm0 form also scales by 0.242644,
    // so -36 gives 0.242644 * 10^-3.6, about 6.095e-5. The expected values span ten orders of
    // magnitude, so the check is on the ratio: an absolute tolerance that suits the largest would
    // accept anything for the smallest.
    for (const Case& c : {
             Case{dbm0ToFloat(0), 0.242644},
             Case{dbm0ToFloat(-36), 6.09495e-5},
             Case{dbm0ToFloat(-42), 1.53098e-5},
             Case{dbm0ToFloat(60), 242644.2},
             Case{dbToFloat(-12), 0.0630957},
             Case{dbToFloat(0), 1.0},
             Case{dbToFloat(10), 10.0},
         })
        EXPECT_NEAR(c.value / c.expected, 1.0, 1e-5) << c.expected;
}

TEST(KDSPDetectionProfile, MissingAndUnreadableKeysTakeTheirDefaultsWhateverWasHeld) {
    KDSPDetectionProfile profile = Read("{DtmfMinPower: -20, DtmfTolerance: 4, AgcMaxGain: 9}");
    profile.name = "Mine";
    EXPECT_EQ(profile.DtmfMinPower, -20);
    EXPECT_EQ(profile.DtmfTolerance, 4.0f);
    // Reads over a profile that already holds other values. A missing key and an unreadable one
    // both go back to the default instead of keeping the old value, numbers may be hexadecimal
    // (0x20 is 32), and the name is left alone because it is not one of the keys.
    YAML::Load("{DtmfMinPower: loud, DtmfValidationTime: 0x20}") >> profile;
    EXPECT_EQ(profile.DtmfMinPower, -36);
    EXPECT_EQ(profile.DtmfTolerance, 2.5f);
    EXPECT_EQ(profile.AgcMaxGain, 4);
    EXPECT_EQ(profile.DtmfValidationTime, 32u);
    EXPECT_EQ(profile.name, "Mine");
    // The position is that of the enclosing mapping, column 1, and not that of the key, which
    // stands in column 2. The message is the same for an unreadable and for a missing key.
    EXPECT_TRUE(
        test::Logged("Could not load 'DtmfMinPower'(line=1,col=1) using default value (-36)."));
    EXPECT_TRUE(test::Logged(
        "Could not load 'DtmfTolerance'(line=1,col=1) using default value (2.500000)."));
}

class KDSPDetectionProfilesTest : public ::testing::Test {
protected:
    std::shared_ptr<const KDSPDetectionProfile> Profile(const char* name) { return set.Find(name); }
    // Gives the names in the map's own order, which the expected lists rely on.
    std::vector<rozozi::kstring> Names() {
        std::vector<rozozi::kstring> names;
        for (const auto& [name, profile] : *set.GetProfiles())
            names.push_back(name);
        return names;
    }

    KDSPDetectionProfiles set;
};

TEST_F(KDSPDetectionProfilesTest, AnEmptyDocumentGivesTheThreeBuiltInProfiles) {
    test::Apply(set, "[]");
    EXPECT_EQ(Names(), (std::vector<rozozi::kstring>{"Default", "FXODefault", "GSMDefault"}));
    const auto gsm = Profile(P::GSMDefaultProfile);
    EXPECT_EQ(gsm->DtmfMaxPower, 60);
    EXPECT_EQ(gsm->DtmfMinPower, -25);
    EXPECT_EQ(gsm->DualToneMaxPower, -42);
    EXPECT_EQ(gsm->DualToneMinPower, -36);
    EXPECT_EQ(gsm->DtmfMaxHarmonicDist, 0.5f);
    EXPECT_EQ(gsm->DialToneMaxHarmonicDist, 0.5f);
    EXPECT_EQ(gsm->DtmfSuppressionTime, 25u);
    EXPECT_EQ(gsm->DialToneMinPower, -39);
    EXPECT_EQ(gsm->AgcMaxGain, 4);
    // The name is filled in when a document entry is read, so a built-in profile that no entry
    // mentions has none. The next case sees it set.
    EXPECT_EQ(gsm->name, "");
    EXPECT_EQ(Profile(P::FXODefaultProfile)->SilenceMaxPower, -42);
    // Compares every byte of the block, so a difference in any converted field shows. The
    // temporary blocks live until the end of the full expression, long enough for memcmp.
    EXPECT_EQ(std::memcmp(fromConfig(*Profile(P::DefaultProfile)).Bytes().data(),
                          fromConfig(KDSPDetectionProfile()).Bytes().data(), 156),
              0);
}

TEST_F(KDSPDetectionProfilesTest, ADocumentEntryOfABuiltInProfileStartsFromItsBuiltInValues) {
    test::Apply(set, "[{GSMDefault: {DtmfMinPower: -30}, FXODefault: {AgcMaxGain: 2}}]");
    const auto gsm = Profile(P::GSMDefaultProfile);
    EXPECT_EQ(gsm->DtmfMinPower, -30);
    EXPECT_EQ(gsm->DtmfMaxPower, 60);
    // Shows which defaults a missing key falls back to: the built-in GSM value of 25, where the
    // general default is 10.
    EXPECT_EQ(gsm->DtmfSuppressionTime, 25u);
    EXPECT_EQ(gsm->DtmfMaxHarmonicDist, 0.5f);
    EXPECT_EQ(gsm->AgcMaxGain, 4);
    EXPECT_EQ(gsm->name, "GSMDefault");
    EXPECT_EQ(Profile(P::FXODefaultProfile)->SilenceMaxPower, -42);
    EXPECT_EQ(Profile(P::FXODefaultProfile)->AgcMaxGain, 2);
    // A key left out of a later document goes back to the built-in value.
    test::Apply(set, "[{GSMDefault: {DtmfMaxPower: 3}}]");
    EXPECT_EQ(Profile(P::GSMDefaultProfile)->DtmfMaxPower, 3);
    EXPECT_EQ(Profile(P::GSMDefaultProfile)->DtmfMinPower, -25);
}

TEST_F(KDSPDetectionProfilesTest, NamesAreCaseSensitiveAndTheLaterDefinitionWins) {
    // The null item in the list is skipped without failing the load. The second Quiet starts again
    // from the defaults, so the -50 of the first is lost and SilenceMaxPower reads -42.
    test::Apply(set, R"([
        {default: {AgcMaxGain: 1}, Quiet: {SilenceMaxPower: -50}},
        ~,
        {Quiet: {AgcMaxGain: 2}}])");
    // Upper-case letters sort before lower-case ones, which puts "default" last, as a profile
    // apart from "Default".
    EXPECT_EQ(Names(), (std::vector<rozozi::kstring>{"Default", "FXODefault", "GSMDefault", "Quiet",
                                                     "default"}));
    EXPECT_EQ(Profile("default")->AgcMaxGain, 1);
    EXPECT_EQ(Profile("Default")->AgcMaxGain, 4);
    EXPECT_EQ(Profile("Quiet")->AgcMaxGain, 2);
    EXPECT_EQ(Profile("Quiet")->SilenceMaxPower, -42);
}

TEST_F(KDSPDetectionProfilesTest, AReloadKeepsRemovedProfilesAndAFailingOneChangesNothing) {
    test::Apply(set, "[{Quiet: {AgcMaxGain: 2}, GSMDefault: {DtmfMinPower: -30}}]");
    // Keeps hold of the map as it is before the next reload, to show that a reload does not alter
    // a map already handed out.
    const auto held = set.GetProfiles();
    test::Apply(set, "[{Loud: {AgcMaxGain: 8}}]");
    EXPECT_EQ(Profile("Quiet")->AgcMaxGain, 2);
    EXPECT_EQ(Profile("Loud")->AgcMaxGain, 8);
    // A built-in profile the document no longer names gets its own values
    // over what it was last read with.
    EXPECT_EQ(Profile(P::GSMDefaultProfile)->DtmfMinPower, -25);
    // Three built-in profiles and Quiet. Loud was added by the later load and must not appear
    // here.
    EXPECT_EQ(held->size(), 4u);
    const auto before = set.GetProfiles();
    // The document must be a list of mappings; a bare mapping at the top is refused, and the
    // current map stays the same object.
    EXPECT_THROW(test::Apply(set, "{Quiet: {AgcMaxGain: 3}}"), YAML::Exception);
    EXPECT_EQ(set.GetProfiles(), before);
}

TEST_F(KDSPDetectionProfilesTest, TheSetReadsDspProfilesOfItsFolder) {
    EXPECT_STREQ(KDSPDetectionProfiles::File, "dspprofiles");
    EXPECT_STREQ(KDSPDetectionProfiles::Document, "DspProfiles");
    EXPECT_EQ(set.GetRequirement(), kcrMandatory);
    // The built-in profiles arrive with the first load, even of an empty document; before it the
    // set holds nothing at all.
    EXPECT_TRUE(Names().empty());
}

}  // namespace
}  // namespace config
