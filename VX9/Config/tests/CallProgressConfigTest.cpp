/*
 * Feeds call progress documents to a CallProgressConfig and checks the cadences and the analysis
 * times derived from them. Document() wraps cadence items into a whole document; Apply loads it,
 * and Refusal gives the message of a rejected one. The published values are read as a snapshot
 * through Get(), so a snapshot taken before a reload can be compared with the one after it. The
 * last two tests look at a single cadence: the events its type selects, and how it matches
 * measured durations.
 */
#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "callprogress/Config/CallProgressConfig.h"

namespace config {
namespace {

using test::Apply;
using test::Refusal;

// The first argument is the inside of a flow sequence; the second is appended after it, so it has
// to start with its own comma.
std::string Document(const std::string& cadences, const std::string& more = "") {
    return "{Cadences: [" + cadences + "]" + more + "}";
}

TEST(CallProgressConfig, ACadenceRepeatsItsTimesAndEndsWithZero) {
    CallProgressConfig progress;
    Apply(progress, Document("{B: {Name: Busy, Type: 2, Repetitions: 2, Cadence: [400, 200]}}"));
    const auto v = progress.Get();
    ASSERT_EQ(v->cadences.size(), 1u);
    const KCadence& busy = v->cadences[0];
    EXPECT_EQ(busy.letter, 'B');
    EXPECT_EQ(busy.name, "Busy");
    EXPECT_EQ(busy.tolerance, 50u);
    // The pair is written out once per repetition, 400, 200, 400, 200, and the closing 0 marks the
    // end of the times.
    EXPECT_EQ(busy.times, (std::vector<uint32_t>{400, 200, 400, 200, 0}));
    EXPECT_EQ(test::CountLinesEndingWith("Cadence loaded: B: ( Busy, 2, 50 )  [ 400,200 ]"), 2u)
        << "once for the checked copy, once for the section";
}

// One list item may hold several cadences. The letter is the first character of the key, so Zed is
// known as Z.
TEST(CallProgressConfig, CadencesInOneItemOrManyKeepTheirOrder) {
    CallProgressConfig progress;
    Apply(progress,
          Document("{A: {Cadence: [1, 2]}, Zed: {Cadence: [3, 4]}}, {C: {Cadence: [5, 6]}}"));
    std::string letters;
    for (const KCadence& cadence : progress.Get()->cadences)
        letters += cadence.letter;
    EXPECT_EQ(letters, "AZC");
}

// Times come in pairs, so an odd count is refused, and so is an empty or absent list. An empty
// refusal text stands for a document that is accepted.
TEST(CallProgressConfig, BadCadencesAndVersionsAreRefused) {
    struct Case {
        std::string yaml;
        const char* refusal;
    };
    for (const Case& c : {
             Case{Document("{C: {Cadence: [400, 200, 400]}}"),
                  "Cadence C, have a invalid number of times, check the config file."},
             Case{Document("{D: {Cadence: []}}"),
                  "Cadence D, have a invalid number of times, check the config file."},
             Case{Document("{E: {Name: no times}}"),
                  "Cadence E, have a invalid number of times, check the config file."},
             Case{Document("", ", Version: 2"),
                  "Call Progress configuration version (2) not supported"},
             Case{Document("", ", Version: 3"), ""},
         }) {
        CallProgressConfig progress;
        EXPECT_EQ(Refusal(progress, c.yaml), c.refusal) << c.yaml;
    }
}

TEST(CallProgressConfig, YamlErrorsEndTheLoad) {
    CallProgressConfig progress;
    // Cadences is the one key this document lacks, and its absence ends the load instead of
    // falling back on a default.
    EXPECT_THROW(Apply(progress, "{Version: 3}"), YAML::KeyNotFound);
    EXPECT_THROW(Apply(progress, Document("{A: {Type: x, Cadence: [1, 2]}}")), YAML::InvalidScalar);
    // Each list item has to be a mapping, and the next case shows that Cadences itself has to be a
    // list.
    EXPECT_THROW(Apply(progress, Document("A")), YAML::RepresentationException);
    EXPECT_THROW(Apply(progress, "{Cadences: {A: {Cadence: [1, 2]}}}"),
                 YAML::RepresentationException);
    // No cadence at all is a document of its own.
    Apply(progress, "{Cadences: ~}");
    EXPECT_TRUE(progress.Get()->cadences.empty());
    EXPECT_EQ(progress.Get()->SilenceTimeForConnection, 5000u);
}

// A tolerance of 250 exceeds the shortest time, 240, so it is replaced by 240 / 5 = 48.
TEST(CallProgressConfig, ATooLargeToleranceBecomesAFifthOfTheShortestTime) {
    CallProgressConfig progress;
    Apply(progress, Document("{T: {Name: Tone, Tolerance: 250, Cadence: [1000, 240]}}"));
    EXPECT_EQ(progress.Get()->cadences[0].tolerance, 48u);
    EXPECT_TRUE(test::Logged(
        "Tolerance=250 large than lowest value=240 in cadence T(Tone). Using default value 48"));
}

// The expected dial time is the longest time at an odd position (first, third) plus 1000: 1200
// gives 2200. The expected silence is the longest at an even position plus 2000, but at least
// 5000: 4000 gives 6000, while 700 gives 5000. With DetectSilenceAsAnswer off it is 0. The words
// true, yes and on all switch it on.
TEST(CallProgressConfig, TimesOfTheAnalysisFollowTheCadences) {
    struct Case {
        std::string cadences;
        const char* detectSilence;
        uint32_t dialTime, silenceForConnection;
    };
    for (const Case& c : {
             Case{"{A: {Cadence: [1000, 4000]}, B: {Cadence: [250, 250]}}", "true", 2000, 6000},
             Case{"{A: {Cadence: [1000, 4000]}, B: {Cadence: [250, 250]}}", "false", 2000, 0},
             Case{"{A: {Cadence: [500, 700]}}", "yes", 1500, 5000},
             Case{"{A: {Cadence: [300, 100, 1200, 3500]}}", "on", 2200, 5500},
         }) {
        CallProgressConfig progress;
        Apply(progress,
              Document(c.cadences, std::string(", DetectSilenceAsAnswer: ") + c.detectSilence));
        EXPECT_EQ(progress.Get()->DialTimeForContinuousTone, c.dialTime) << c.cadences;
        EXPECT_EQ(progress.Get()->SilenceTimeForConnection, c.silenceForConnection) << c.cadences;
    }
}

TEST(CallProgressConfig, ReloadRebuildsTheCadencesAndClearEmptiesThem) {
    CallProgressConfig progress;
    Apply(progress, Document("{A: {Cadence: [1, 2]}}, {B: {Cadence: [3, 4]}}"));
    // Holding the snapshot keeps its two cadences alive and unchanged, although the reload below
    // replaces the list in the section.
    const auto held = progress.Get();
    Apply(progress, Document("{C: {Cadence: [5, 6]}}"));
    EXPECT_EQ(held->cadences.size(), 2u);
    ASSERT_EQ(progress.Get()->cadences.size(), 1u);
    EXPECT_EQ(progress.Get()->cadences[0].letter, 'C');
    progress.Clear();
    EXPECT_TRUE(progress.Get()->cadences.empty());
}

// Each row lists the events in the order of the dial stages. Types 2 and 3 share a row, and a type
// without events of its own, such as 900, gets the same event at every stage.
TEST(KCadence, TypesSelectTheEventOfEachDialStage) {
    struct Case {
        uint32_t type;
        std::vector<uint32_t> events;
    };
    for (const Case& c : {Case{0, {6, 9, 35, 6}}, Case{1, {6, 5, 5, 35}}, Case{2, {6, 10, 6, 4}},
                          Case{3, {6, 10, 6, 4}}, Case{4, {35, 35, 35, 35}}, Case{5, {6, 6, 6, 6}},
                          Case{900, {6, 6, 6, 6}}}) {
        CallProgressConfig progress;
        Apply(progress, Document("{A: {Type: " + std::to_string(c.type) + ", Cadence: [1, 2]}}"));
        const auto& events = progress.Get()->cadences[0].events;
        EXPECT_EQ(std::vector<uint32_t>(std::begin(events), std::end(events)), c.events) << c.type;
    }
}

// Matching stops at the first duration that is too far off. 430 is 30 away from 400 and counts,
// 260 is 60 away from 200 and does not, which makes 1. A difference of exactly 50 still counts, as
// 350 and 250 show; 349 fails at once, so the fitting 200 after it is not counted.
TEST(KCadence, MatchCountsLeadingDurationsWithinTheTolerance) {
    KCadence cadence;
    // The times are set by hand here, so the closing 0 that a load would append must be given too.
    // It is not a duration to match: a measured 0 in third place leaves the count at 2.
    cadence.times = {400, 200, 0};
    cadence.tolerance = 50;
    struct Case {
        std::vector<uint32_t> measured;
        int matched;
    };
    for (const Case& c : {Case{{430, 260}, 1}, Case{{430, 240}, 2}, Case{{350, 250}, 2},
                          Case{{349, 200}, 0}, Case{{450, 150, 0}, 2}, Case{{}, 0}}) {
        EXPECT_EQ(cadence.Match(c.measured.data(), static_cast<int>(c.measured.size())), c.matched)
            << c.measured.size();
    }
}

}  // namespace
}  // namespace config
