/*
 * Checks the records that the DSP section holds for generation and detection, first read directly
 * from YAML and then picked by target through DSPConfig. Reading into a record always resets it
 * first in effect: keys the entry omits end at their defaults, whatever the record held. The last
 * case shows that this also rules out merging a specific entry with a general one.
 */
#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "ROzozi/KConfigReloader.h"
#include "VX9/Config/KDSPDetectionConfig.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/TargetConfig.h"

namespace config {
namespace {

// Begins with a fresh record; cases about leftover values read a second time into the returned
// one.
KDSPGenerationConfig Generation(const std::string& yaml) {
    KDSPGenerationConfig generation;
    YAML::Load(yaml) >> generation;
    return generation;
}

TEST(KDSPGenerationConfig, TheBeepFrequencyIsStoredAsTheGeneratorIndex) {
    struct Case {
        const char* hertz;
        KDSPBeepTone tone;
    };
    // Hertz in the document, generator index in the record. Hexadecimal is accepted (0x44c is
    // 1100), while a frequency the generator lacks, such as 0 or 2000, and unreadable text both
    // fall back to 1209 Hz.
    for (const Case& c : {
             Case{"697", kbt697Hz},
             Case{"770", kbt770Hz},
             Case{"852", kbt852Hz},
             Case{"941", kbt941Hz},
             Case{"1209", kbt1209Hz},
             Case{"1336", kbt1336Hz},
             Case{"1477", kbt1477Hz},
             Case{"1633", kbt1633Hz},
             Case{"425", kbt425Hz},
             Case{"1100", kbt1100Hz},
             Case{"0x44c", kbt1100Hz},
             Case{"0", kbt1209Hz},
             Case{"2000", kbt1209Hz},
             Case{"high", kbt1209Hz},
         })
        EXPECT_EQ(Generation(std::string("{BeepFrequency: ") + c.hertz + "}").BeepFrequency, c.tone)
            << c.hertz;
    // The stored value is the index itself, so the enumerators' numbers matter: reordering them
    // would select another tone.
    EXPECT_EQ(static_cast<uint32_t>(kbt1209Hz), 4u);
    EXPECT_EQ(static_cast<uint32_t>(kbt425Hz), 8u);
    EXPECT_EQ(static_cast<uint32_t>(kbt1100Hz), 9u);
    EXPECT_STREQ(GetStringBeepTone(kbt425Hz), "425 Hz");
    // The count is one past the last tone and must not be used as an index into the names.
    EXPECT_STREQ(GetStringBeepTone(kbtCount), "Invalid");
}

TEST(KDSPGenerationConfig, AnEntryResetsWhatItOmits) {
    KDSPGenerationConfig generation = Generation(
        "{DtmfGenTime: 60, SilenceGenTimeDtmf: 70, BeepFrequency: 425, BeepVolume: 0.5}");
    EXPECT_EQ(generation.DtmfGenTime, 60u);
    EXPECT_EQ(generation.SilenceGenTimeDtmf, 70u);
    EXPECT_EQ(generation.BeepFrequency, kbt425Hz);
    EXPECT_EQ(generation.BeepDuration, 2048u);
    EXPECT_EQ(generation.BeepVolume, 0.5);
    // Reads into the same record again: everything set above but not named here must return to its
    // default.
    YAML::Load("{BeepDuration: 300}") >> generation;
    EXPECT_EQ(generation.DtmfGenTime, 100u);
    EXPECT_EQ(generation.SilenceGenTimeDtmf, 100u);
    EXPECT_EQ(generation.BeepFrequency, kbt1209Hz);
    EXPECT_EQ(generation.BeepDuration, 300u);
    EXPECT_EQ(generation.BeepVolume, 1.0);
    EXPECT_TRUE(
        test::Logged("Could not load 'BeepVolume'(line=1,col=1) using default value (1.000000)."));
}

struct KDetectionKey {
    const char* key;
    // A plain function pointer suffices because the lambdas in the table capture nothing. The wide
    // signed result holds times and negative powers alike, so one loop can compare them all.
    int64_t (*get)(const KDSPDetectionConfig&);
    int64_t def;
};
// The key's text, how to get its field and its default.
// clang-format off
#define DETECTION_KEY(name, def) \
    {#name, [](const KDSPDetectionConfig& c) -> int64_t { return c.name; }, def}
// clang-format on
const KDetectionKey kDetectionKeys[] = {
    DETECTION_KEY(DtmfDetectValidationTime, 48),
    DETECTION_KEY(DialToneDetectValidationTime, 40),
    DETECTION_KEY(SilenceDetectValidationTime, 48),
    DETECTION_KEY(VoiceDetecValidationTime, 80),
    DETECTION_KEY(FaxDetecValidationTime, 32),
    DETECTION_KEY(DialTonePower, -39),
    DETECTION_KEY(VoicePower, -42),
    DETECTION_KEY(DtmfPower, -36),
    DETECTION_KEY(DialToneMinFreq, 400),
    DETECTION_KEY(DialToneMaxFreq, 450),
};
#undef DETECTION_KEY

TEST(KDSPDetectionConfig, EveryKeyIsReadAndAnEntryWithoutKeysKeepsTheDefaults) {
    const KDSPDetectionConfig defaults;
    for (const KDetectionKey& k : kDetectionKeys)
        EXPECT_EQ(k.get(defaults), k.def) << k.key;
    // Gives each key its position in the table, from 1 for DtmfDetectValidationTime to 10 for
    // DialToneMaxFreq. The values are distinct and match no default, so a key that is ignored or
    // lands in another field shows. YAML allows the trailing comma.
    std::string yaml = "{";
    for (size_t i = 0; i < std::size(kDetectionKeys); ++i)
        yaml += rozozi::fstring("%s: %zu,", kDetectionKeys[i].key, i + 1);
    KDSPDetectionConfig detection;
    YAML::Load(yaml + "}") >> detection;
    for (size_t i = 0; i < std::size(kDetectionKeys); ++i)
        EXPECT_EQ(kDetectionKeys[i].get(detection), static_cast<int64_t>(i + 1))
            << kDetectionKeys[i].key;
    YAML::Load("{}") >> detection;
    for (const KDetectionKey& k : kDetectionKeys)
        EXPECT_EQ(k.get(detection), k.def) << k.key;
    EXPECT_TRUE(test::Logged(
        "Could not load 'VoiceDetecValidationTime'(line=1,col=1) using default value (80)."));
}

TEST(KDSPEntries, TheBestMatchingEntryOfTheDspSectionIsReadOverTheDefaults) {
    DSPConfig dsp;
    KConfigReloader::Reload(dsp, false, YAML::Load(R"({
        Generation: {'*.*': {DtmfGenTime: 80}, '4711.GSM': {BeepFrequency: 1100}},
        Detection: {'4711.[0-3]': {DtmfPower: -30}}})"));
    KDSPGenerationConfig generation;
    EXPECT_TRUE(dsp.GetValue("Generation", generation, 4711, 0, "GSM", 2));
    EXPECT_EQ(generation.BeepFrequency, kbt1100Hz);
    // The entry for 4711.GSM wins as a whole over '*.*' and is not completed from it: DtmfGenTime
    // is the default 100, not 80.
    EXPECT_EQ(generation.DtmfGenTime, 100u);
    EXPECT_TRUE(dsp.GetValue("Generation", generation, 12, 0, "GSM", 2));
    EXPECT_EQ(generation.DtmfGenTime, 80u);
    EXPECT_EQ(generation.BeepFrequency, kbt1209Hz);
    KDSPDetectionConfig detection;
    // The last argument is matched against the range 0 to 3, so 3 finds the entry and 4 below does
    // not.
    EXPECT_TRUE(dsp.GetValue("Detection", detection, 4711, 0, "FXO", 3));
    EXPECT_EQ(detection.DtmfPower, -30);
    // A marker value that no entry or default gives: when nothing matches, GetValue returns false
    // and leaves the record as it was, without resetting it.
    detection.DtmfPower = -1;
    EXPECT_FALSE(dsp.GetValue("Detection", detection, 4711, 0, "FXO", 4));
    EXPECT_EQ(detection.DtmfPower, -1);
}

}  // namespace
}  // namespace config
