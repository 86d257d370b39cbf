/*
 * Checks how a cadence, a list of alternating ring and pause times in milliseconds, is normalised
 * on assignment and what is derived from it: period, longest pause, slot time, slot counts and
 * text form.
 */
#include <gtest/gtest.h>

#include "VX9/FXS/RingCadence.h"

namespace {

using Times = std::vector<uint32_t>;

// Pairs are rotated so that the longest pause comes last: {400, 2000, 400, 200} becomes {400, 200,
// 400, 2000}. The slot times fit the greatest common divisor of period and longest pause, for
// example 1000 for 5000 and 4000, with 50 as the floor: 3040 and 2030 share only 10.
TEST(RingCadence, AnalysisDropsRepeatedPairsAndEndsOnTheLongestPause) {
    struct Case {
        Times written;
        Times kept;
        uint32_t period, longestPause, slotTime;
    };
    const Case cases[] = {
        {{1000, 4000, 1000, 4000}, {1000, 4000}, 5000, 4000, 1000},
        {{400, 200, 400, 2000}, {400, 200, 400, 2000}, 3000, 2000, 1000},
        {{400, 2000, 400, 200}, {400, 200, 400, 2000}, 3000, 2000, 1000},
        // Equal pauses: the last one ends the list.
        {{300, 500, 700, 500}, {300, 500, 700, 500}, 2000, 500, 2000},
        // Rings longer than the pause: one slot is the whole period.
        {{3000, 1000}, {3000, 1000}, 4000, 1000, 4000},
        // Divisors below the floor.
        {{1030, 1010}, {1030, 1010}, 2040, 1010, 2040},
        {{1010, 2030}, {1010, 2030}, 3040, 2030, 50},
        {{}, {}, 0, 0, 50},
    };
    for (const Case& c : cases) {
        RingCadence cadence;
        cadence = c.written;
        EXPECT_EQ(static_cast<const Times&>(cadence), c.kept);
        EXPECT_EQ(cadence.getPeriod(), c.period);
        EXPECT_EQ(cadence.getLongestPause(), c.longestPause);
        EXPECT_EQ(cadence.getSlotTime(), c.slotTime) << RingCadence::Format(c.written);
    }
}

TEST(RingCadence, CountsSlotsRoundingUp) {
    // A started slot counts whole, so 5001 ms need six slots of 1000. A slot time of 0 gives 0
    // slots instead of a division by zero.
    EXPECT_EQ(RingCadence::getSlots(5000, 1000), 5u);
    EXPECT_EQ(RingCadence::getSlots(5001, 1000), 6u);
    EXPECT_EQ(RingCadence::getSlots(5000, 0), 0u);
    RingCadence cadence(Times{400, 200, 400, 2000});
    EXPECT_EQ(cadence.getSlots(), 3u);
    // Active is the period without its longest pause: 3000 - 2000 = 1000 ms, or four slots of 250.
    EXPECT_EQ(cadence.getActiveSlots(250), 4u);
}

TEST(RingCadence, SynchronizesOnlyWithTheSamePeriod) {
    const RingCadence reference(Times{1000, 4000});
    // The pattern inside the period may differ: 400 + 200 + 400 + 4000 is 5000, as in the
    // reference.
    EXPECT_TRUE(RingCadence(Times{400, 200, 400, 4000}).isSynchronizable(reference));
    EXPECT_FALSE(RingCadence(Times{1000, 2000}).isSynchronizable(reference));
}

TEST(RingCadence, WritesEachTimeInFiveColumns) {
    EXPECT_EQ(RingCadence(Times{1000, 4000}).toString(), "[ 1000, 4000]");
    // Format prints the list as given, repeats included. Five columns are a minimum width, so
    // 123456 below is not cut.
    EXPECT_EQ(RingCadence::Format({1000, 4000, 1000, 4000}), "[ 1000, 4000, 1000, 4000]");
    EXPECT_EQ(RingCadence::Format({}), "[]");
    rozozi::kstring text = "old";
    EXPECT_EQ(RingCadence(Times{50, 123456}).toString(text), "[   50,123456]");
}

}  // namespace
