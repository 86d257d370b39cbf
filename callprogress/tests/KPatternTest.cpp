/*
 * Checks how tone patterns are read from YAML, how well a received tone fits a pattern tone, and
 * the texts for tones and locales. Small helpers build tones without YAML, so matching is tested
 * apart from reading. In the matching tests the pattern tone is the object and the received tone
 * the argument, and that order matters. The reading tests stream YAML into a KPattern, and Refusal
 * turns the exception of a bad entry into text that can be compared.
 */
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "ROzozi/KBaseException.h"
#include "callprogress/KPattern.h"
#include "callprogress/KSystemLocale.h"

namespace {

// A frequency of -1 means that only the kind of the tone is known, the value setTone also leaves
// for a name such as Voice.
KTone Tone(int32_t frequency, KDetectionTone kind, uint32_t duration = 0, int32_t second = 0) {
    KTone tone;
    tone.frequency = frequency;
    tone.secondFrequency = second;
    tone.kind = kind;
    tone.duration = duration;
    return tone;
}

KPatternTone PatternTone(const char* text, uint32_t min, uint32_t max) {
    KPatternTone tone;
    // One text field serves both uses: digits such as "425" become a frequency, a name becomes a
    // kind.
    tone.setTone(text);
    tone.minimum = min;
    tone.maximum = max;
    return tone;
}

// Gives the message of the refusal, or an empty text if the pattern loads, so an entry accepted by
// mistake shows up as a mismatch. Another type of exception, such as a yaml-cpp syntax error, is
// not caught and fails the test.
std::string Refusal(const char* yaml) {
    try {
        KPattern pattern;
        YAML::Load(yaml) >> pattern;
    } catch (const KBaseException& e) {
        return e.what();
    }
    return "";
}

TEST(KTone, AToneWithoutFrequencyMatchesItsKindAndAFrequencyMatchesAnyKind) {
    const KPatternTone hz425 = PatternTone("425", 0, 10), voice = PatternTone("Voice", 0, 10);
    EXPECT_EQ(hz425.frequency, 425);
    // The kind stays ktoneSilence although this is no silence: once a frequency is given, the kind
    // is not compared. The next line matches a ktoneCustom tone, whose second frequency of 480 is
    // ignored because the pattern has none.
    EXPECT_EQ(hz425.kind, ktoneSilence);
    EXPECT_TRUE(hz425.isEqual(Tone(425, ktoneCustom, 0, 480)));
    EXPECT_FALSE(hz425.isEqual(Tone(440, ktoneCustom)));
    EXPECT_EQ(voice.frequency, -1);
    EXPECT_TRUE(voice.isEqual(Tone(1000, ktoneVoice)));
    EXPECT_FALSE(voice.isEqual(Tone(-1, ktoneFax)));
    // Not symmetric: the received tone's frequency asks for the same frequency.
    EXPECT_FALSE(Tone(1000, ktoneVoice).isEqual(voice));
    // A second frequency of the receiver must be met.
    EXPECT_FALSE(Tone(425, ktoneCustom, 0, 480).isEqual(Tone(425, ktoneCustom, 0, 0)));
    // "~" is YAML's null. Silence has frequency 0, unlike Voice above, which has -1.
    for (const char* silence : {"", "~"}) {
        KPatternTone tone;
        tone.setTone(silence);
        EXPECT_EQ(tone.frequency, 0);
        EXPECT_EQ(tone.kind, ktoneSilence);
    }
}

TEST(KTone, CompatibilityIsTheRatioOutsideTheRange) {
    const KPatternTone pattern = PatternTone("Call Progress", 400, 800);
    // The range is 400 to 800 ms. Too long gives maximum / duration, 800 / 1000 = 0.8; too short
    // gives duration / minimum, 200 / 400 = 0.5; inside it is 1.0. A wrong kind gives 0 even when
    // the duration fits, and the 425 Hz tone scores 1.0 because the pattern names no frequency.
    const struct {
        KTone received;
        double compatibility;
    } cases[] = {{Tone(-1, ktoneCallProgr, 1000), 0.8},
                 {Tone(-1, ktoneCallProgr, 200), 0.5},
                 {Tone(-1, ktoneCallProgr, 600), 1.0},
                 {Tone(-1, ktoneVoice, 600), 0.0},
                 {Tone(425, ktoneCallProgr, 600), 1.0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(static_cast<double>(pattern.compatibility(c.received)), c.compatibility)
            << c.received.kind << "/" << c.received.duration;
    // A pattern tone whose range was never read matches nothing.
    KPatternTone unread;
    unread.setTone("Voice");
    EXPECT_EQ(unread.compatibility(Tone(-1, ktoneVoice, 500)), 0);
}

TEST(KTone, ToneTexts) {
    // A positive frequency wins over the kind, so voice at 1000 Hz reads "1000", but
    // ktoneAutoSingleFrequency keeps its own text even with 600. A frequency of 0 does not count
    // as one, as the Fax row shows. An unknown kind gives an empty text.
    const struct {
        KTone tone;
        const char* text;
    } cases[] = {{Tone(0, ktoneSilence), "Silence"},  {Tone(-1, ktoneVoice), "Voice"},
                 {Tone(0, ktoneFax), "Fax"},          {Tone(1000, ktoneVoice), "1000"},
                 {Tone(-1, ktoneCallProgr), "CallProgress"},
                 {Tone(-1, ktoneInterception), "Interception"},
                 {Tone(-1, ktoneCustom), "Custom"},
                 {Tone(600, ktoneAutoSingleFrequency), "Single Frequency"},
                 {Tone(-1, static_cast<KDetectionTone>(9)), ""}};
    for (const auto& c : cases)
        EXPECT_EQ(c.tone.getToneStr(), c.text);
}

TEST(KPattern, APatternIsReadWithItsTonesInOrder) {
    KPattern pattern;
    YAML::Load("{Name: Busy, State: Ringing, Classification: Interception Announcement,"
               " Pattern: [{Tone: Call Progress, Min: 200, Max: 300}, {Min: 200, Max: 300},"
               " {Tone: 1400, Min: 100}]}") >>
        pattern;
    EXPECT_EQ(pattern.name, "Busy");
    EXPECT_EQ(pattern.state, kzasRinging);
    EXPECT_EQ(pattern.classification, kzacInterceptionAnnouncement);
    ASSERT_EQ(pattern.tones.size(), 3u);
    EXPECT_EQ(pattern.tones[0].kind, ktoneCallProgr);
    EXPECT_EQ(pattern.tones[1].frequency, 0);  // no Tone: silence
    EXPECT_EQ(pattern.tones[1].maximum, 300u);
    // Without Max the range stays unmatchable, and the file still loads.
    EXPECT_EQ(pattern.tones[2].maximum, 0u);
    // 150 ms is above the minimum of 100, yet the score is 0 because the maximum stayed 0.
    EXPECT_EQ(pattern.tones[2].compatibility(Tone(1400, ktoneCustom, 150)), 0);
    KPattern collect;
    YAML::Load("{Name: Collect, State: Any, Pattern: [{Tone: 600, Min: 1, Max: 2}]}") >> collect;
    // Classification may be left out and becomes kzacNone. State may not, as the refusals below
    // show.
    EXPECT_EQ(collect.classification, kzacNone);
    EXPECT_EQ(collect.state, kzasAny);
}

TEST(KPattern, WrongEntriesFailTheFile) {
    // Messages are compared whole, so a change of wording in the reader has to be made here as
    // well. A missing State is refused like a wrong one, with nothing between the brackets.
    const struct {
        const char* yaml;
        const char* error;
    } cases[] = {
        {"{Name: A, State: Any, Pattern: [{Tone: Voice, Min: 500, Max: 400}]}",
         "Minimum duration (500) should be lower than maximum (400) in \"Tone\" field."},
        {"{Name: A, State: Any, Pattern: [{Tone: Beep, Min: 1, Max: 2}]}",
         "Invalid value (Beep) in \"Tone\" field."},
        {"{Name: A, State: Later, Pattern: [{Tone: Voice, Min: 1, Max: 2}]}",
         "Invalid value (Later) in \"State\" field."},
        {"{Name: A, Pattern: [{Tone: Voice, Min: 1, Max: 2}]}",
         "Invalid value () in \"State\" field."},
        {"{Name: A, State: Any, Classification: Robot, Pattern: [{Tone: Voice, Min: 1, Max: 2}]}",
         "Invalid value (Robot) in \"Classification\" field."},
        {"{Name: Empty, State: Any}", "Invalid pattern \"Empty\" has no tone."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Refusal(c.yaml), c.error) << c.yaml;
}

TEST(KSystemLocale, LocaleNames) {
    // These are the edges: 0 and 11 still have names and 12 gives the error text with its number,
    // while -1 is no error but the custom locale.
    EXPECT_STREQ(GetLocaleString(0), "pt-BR");
    EXPECT_STREQ(GetLocaleString(11), "es-VE");
    EXPECT_STREQ(GetLocaleString(-1), "custom");
    EXPECT_STREQ(GetLocaleString(12), "Invalid Locale (12)");
}

}  // namespace
