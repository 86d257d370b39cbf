/*
 * Checks how a setting is chosen for a device, link, kind and channel from entries keyed by target
 * texts. MatchesTarget scores a comma-separated list by its best piece, with DecodeRangeString's
 * rules for channel ranges. GetBestMatch picks the highest-scoring entry of a mapping, GetValue
 * converts the chosen entry for the caller, and IsSwitchOn treats the value itself as a target
 * list. A score of 0 means no match, and the caller's value is then left as it was.
 */
#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KReloadable.h"
#include "VX9/Config/KTargetedSettings.h"

namespace config {
namespace {

using test::Logged;

// The target text, the place it is tested against, and the expected score, where 0 is no match.
struct ScoreCase {
    const char* target;
    unsigned device, link;
    const char* kind;
    unsigned channel;
    unsigned score;
};

// In these rows a matching device number adds 3 over "*". The second half gives 1 for "*", 2 for
// the kind, 3 for the link and 4 for a channel range, so "12345.E1" scores 3 + 2 = 5. In "*.*,
// 1.2.3, 12345.1" the malformed second piece ends the scan, so the result stays 1 and the last
// piece never gives its 6.
TEST(MatchesTarget, ScoresEachFormOfPiece) {
    const ScoreCase cases[] = {
        {"*.*", 777, 3, "FXO", 9, 1},
        {"12345.*", 12345, 0, "E1", 0, 4},
        {"12345.*", 12346, 0, "E1", 0, 0},
        {"12345.1", 12345, 1, "E1", 5, 6},
        {"12345.E1", 12345, 1, "E1", 5, 5},
        {"*.1", 12345, 1, "E1", 5, 3},
        {"*.E1", 12345, 1, "E1", 5, 2},
        // Channel ranges never apply to E1.
        {"12345.[0-9]", 12345, 1, "E1", 5, 0},
        {"12345.[4-7]", 12345, 0, "GSM", 5, 7},
        {"12345.[6-7]", 12345, 0, "GSM", 5, 0},
        {"12345.[5]", 12345, 0, "GSM", 5, 7},
        {"12345.[0x4-0x5]", 12345, 0, "GSM", 5, 7},
        // Exact texts: a link written 01 is not link 1, kinds are case-sensitive.
        {"12345.01", 12345, 1, "E1", 0, 0},
        {"*.e1", 12345, 1, "E1", 0, 0},
        {"4711.[0-3]", 47110, 0, "FXS", 2, 0},
        // Blanks and empty pieces do not matter.
        {" 12345 . 1 ", 12345, 1, "E1", 0, 6},
        {",, *.* ,", 1, 1, "E1", 0, 1},
        // The best piece wins.
        {"*.*, 12345.E1, *.1", 12345, 1, "E1", 0, 5},
        // A piece without exactly one dot ends the scan.
        {"12345, *.*", 12345, 1, "E1", 0, 0},
        {"*.*, 1.2.3, 12345.1", 12345, 1, "E1", 0, 1},
        {"", 12345, 1, "E1", 0, 0},
    };
    for (const ScoreCase& c : cases)
        EXPECT_EQ(MatchesTarget(c.target, c.device, c.link, c.kind, c.channel), c.score)
            << "'" << c.target << "'";
}

// A bad range is logged and costs only its own piece. Unlike a piece with the wrong number of
// dots, it does not end the scan, so "*.GSM" after it still scores 2.
TEST(MatchesTarget, BadRangesAreWarnedAndScoreNothing) {
    EXPECT_EQ(MatchesTarget("12345.[7-4]", 12345, 0, "GSM", 5), 0u);
    EXPECT_TRUE(Logged("| Error decoding range string \"7-4\", invalid interval"));
    EXPECT_EQ(MatchesTarget("12345.[a-b], *.GSM", 12345, 0, "GSM", 5), 2u);
    EXPECT_TRUE(Logged("| Error decoding range string \"a-b\", integer conversion error"));
}

// The prefix sets the base: 010 is octal 8 and 0x10 is 16. A single number is both bounds, and
// letters after the digits are ignored, so "3ab-4cd" gives 3 to 4.
TEST(DecodeRangeString, ReadsBoundsWithTheirBase) {
    struct Case {
        const char* text;
        unsigned first, last;
    };
    for (const Case& c : {Case{"0-3", 0, 3}, Case{"7", 7, 7}, Case{"010-0x10", 8, 16},
                          Case{" 2 - 5 ", 2, 5}, Case{"3ab-4cd", 3, 4}}) {
        // No case expects 99, so a bound that was not written is noticed.
        unsigned first = 99, last = 99;
        DecodeRangeString(c.text, first, last);
        EXPECT_EQ(first, c.first) << c.text;
        EXPECT_EQ(last, c.last) << c.text;
    }
}

TEST(DecodeRangeString, RefusesReversedAndNonNumericRanges) {
    struct Case {
        const char* text;
        const char* message;
    };
    for (const Case& c :
         {Case{"5-4", "Error decoding range string \"5-4\", invalid interval"},
          Case{"", "Error decoding range string \"\", integer conversion error"},
          Case{"3-", "Error decoding range string \"3-\", integer conversion error"},
          Case{"x", "Error decoding range string \"x\", integer conversion error"}}) {
        unsigned first = 0, last = 0;
        try {
            DecodeRangeString(c.text, first, last);
            // Reached only when the call returns normally, which would otherwise let the case pass
            // unnoticed.
            ADD_FAILURE() << c.text;
        } catch (const KTemplateException<KReloadable>& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// "12345.E1" and the same key with a trailing blank both score 5 for an E1 link. The earlier one
// wins the tie, so the gain is 5 and not 6.
TEST(GetValue, TakesTheFirstOfTheBestEntries) {
    const YAML::Node section = YAML::Load(R"(
AgcGain:
  "*.*": 1
  "12345.E1": 5
  "12345.*": 4
  "*.E1": 2
  "12345.E1 ": 6
CentralOfficePrefix:
  "*.*": ~
)");
    struct Case {
        unsigned device;
        const char* kind;
        int expected;
    };
    for (const Case& c :
         {Case{12345, "E1", 5}, Case{12345, "GSM", 4}, Case{999, "E1", 2}, Case{999, "FXO", 1}}) {
        int gain = -1;
        EXPECT_TRUE(GetValue(section, "AgcGain", gain, c.device, 0, c.kind, 0));
        EXPECT_EQ(gain, c.expected) << c.device << c.kind;
    }
    // An entry with a null value still counts as found, so it replaces the caller's text with an
    // empty one.
    rozozi::kstring prefix = "keep";
    EXPECT_TRUE(GetValue(section, "CentralOfficePrefix", prefix, 1, 0, "E1", 0));
    EXPECT_EQ(prefix, "");
}

// Covers a target that does not fit, a key in the wrong case, a value that is no mapping and a
// section that is a list. Each returns false without an error, and the last line checks that none
// of them touched the gain.
TEST(GetValue, LeavesTheCallersDefaultWithoutKeyOrMatch) {
    const YAML::Node section = YAML::Load("{AgcGain: {'12345.*': 3}, Empty: 7}");
    int gain = -1;
    EXPECT_FALSE(GetValue(section, "AgcGain", gain, 54321, 0, "E1", 0));
    EXPECT_FALSE(GetValue(section, "agcgain", gain, 12345, 0, "E1", 0));
    EXPECT_FALSE(GetValue(section, "Empty", gain, 12345, 0, "E1", 0));
    EXPECT_FALSE(GetValue(YAML::Load("[1]"), "AgcGain", gain, 12345, 0, "E1", 0));
    EXPECT_EQ(gain, -1);
}

// A key that is a list or a value that is no number throws instead of counting as no match. The
// caller's variable must survive the failed conversion.
TEST(GetValue, ErrorsOfKeysAndValuesReachTheCaller) {
    int gain = -1;
    EXPECT_THROW(GetValue(YAML::Load("{AgcGain: {[x]: 1}}"), "AgcGain", gain, 1, 0, "E1", 0),
                 YAML::InvalidScalar);
    EXPECT_THROW(GetValue(YAML::Load("{AgcGain: {'*.*': loud}}"), "AgcGain", gain, 1, 0, "E1", 0),
                 YAML::InvalidScalar);
    EXPECT_EQ(gain, -1);
}

// The pointer is replaced only by an entry that scores. For device 2 that is "2.*" with 4, ahead
// of "*.*" with 1.
TEST(GetBestMatch, LeavesThePointerAloneWhenNothingScores) {
    auto best = std::make_unique<YAML::Node>(YAML::Load("kept"));
    EXPECT_EQ(GetBestMatch(YAML::Load("{'1.*': a}"), best, 2, 0, "E1", 0), 0u);
    EXPECT_EQ(best->Scalar(), "kept");
    EXPECT_EQ(GetBestMatch(YAML::Load("{'2.*': a, '*.*': b}"), best, 2, 0, "E1", 0), 4u);
    EXPECT_EQ(best->Scalar(), "a");
}

// Any score above 0 turns the switch on. Channel 3 lies inside [0-3] and channel 4 does not; a key
// that is missing from the section means off.
TEST(IsSwitchOn, IsOnWhenTheListMatches) {
    const YAML::Node section =
        YAML::Load("{AutoAGC: '4711.[0-3], 12345.E1', AutoEchoCanceller: ''}");
    EXPECT_TRUE(IsSwitchOn(section, "AutoAGC", 4711, 0, "FXS", 3));
    EXPECT_FALSE(IsSwitchOn(section, "AutoAGC", 4711, 0, "FXS", 4));
    EXPECT_TRUE(IsSwitchOn(section, "AutoAGC", 12345, 1, "E1", 0));
    EXPECT_FALSE(IsSwitchOn(section, "AutoEchoCanceller", 12345, 1, "E1", 0));
    EXPECT_FALSE(IsSwitchOn(section, "AutoDtmfSuppression", 12345, 1, "E1", 0));
}

}  // namespace
}  // namespace config
