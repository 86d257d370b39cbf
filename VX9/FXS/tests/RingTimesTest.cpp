/*
 * Checks how the ring times in make-call parameters become a line's cadence or are refused.
 * ValidateRingTimes returns the number of times it stored, or zero or a negative value when it
 * leaves the cadence alone. SetRingTimes builds on the same parameters with a profile as fallback
 * and answers with an API result code.
 */
#include <gtest/gtest.h>

#include <string>

#include "VX9/Config/KFxsProfile.h"
#include "VX9/KCommandParams.h"
#include "VX9/FXS/tests/KFXSRingTestSupport.h"
#include "VX9/vx9api.h"

using namespace fxstest;

namespace {

TEST(FxsRingTimes, MakeCallRingTimesGiveTheCadenceOrARefusal) {
    struct Case {
        const char* text;
        short result;
        Times cadence;
    };
    // The negative results tell the refusals apart: -1 for missing, malformed or conflicting
    // parameters, -2 for a list with an odd count, -3 for a time out of range. A ring of 2001 is
    // refused while a pause of 4000 passes, so that limit applies to rings only. A second pair of
    // two zeros counts as absent and one equal to the first adds nothing, so both give 2, but a
    // half-zero pair is refused.
    const Case cases[] = {
        {"", 0, {}},
        {"ring_on=\"1000\" ring_off=\"4000\"", 2, {1000, 4000}},
        {"ring_on=\"1000\" ring_off=\"4000\" ring_on_ext=\"0\" ring_off_ext=\"0\"",
         2,
         {1000, 4000}},
        {"ring_on=\"1000\" ring_off=\"4000\" ring_on_ext=\"1000\" ring_off_ext=\"4000\"",
         2,
         {1000, 4000}},
        {"ring_on=\"400\" ring_off=\"200\" ring_on_ext=\"400\" ring_off_ext=\"2000\"",
         4,
         {400, 200, 400, 2000}},
        {"ring_on=\"1000\" ring_off=\"4000\" ring_on_ext=\"400\" ring_off_ext=\"0\"", -1, {}},
        {"ring_on=\"0\" ring_off=\"4000\" ring_on_ext=\"0\" ring_off_ext=\"0\"", -1, {}},
        {"ring_on_ext=\"0\"", -1, {}},
        {"ring_on=\"1000\"", -1, {}},
        {"ring_on=\"1000\" ring_off=\"4000\" ring_on_ext=\"0\"", -1, {}},
        {"ring_on=\"1x\" ring_off=\"4000\"", -1, {}},
        {"ring_on=\"2001\" ring_off=\"4000\"", -3, {}},
        {"ring_on=\"-5\" ring_off=\"4000\"", -3, {}},
        {"ring_cadence=\"400, 200 ,400,,  2000\"", 4, {400, 200, 400, 2000}},
        {"ring_cadence=\"400,200,400\"", -2, {}},
        {"ring_cadence=\"400,200,2001,2000\"", -3, {}},
        {"ring_cadence=\"400,2a0\"", -1, {}},
        {"ring_cadence=\"400,200\" ring_on=\"1000\" ring_off=\"4000\"", -1, {}},
    };
    Log log;
    for (const Case& c : cases) {
        KFakeLine line("L", log);
        // A cadence that no case uses, so a refusal that still touched the line would show.
        line.setCadence(Times{700, 3000});
        std::string text = c.text;
        KMakeCallParams params(text.data());
        EXPECT_EQ(line.ValidateRingTimes(params), c.result) << c.text;
        if (c.result > 0)
            EXPECT_EQ(static_cast<const Times&>(line.getCadence()), c.cadence) << c.text;
        else
            EXPECT_EQ(static_cast<const Times&>(line.getCadence()), (Times{700, 3000})) << c.text;
    }
}

TEST(FxsRingTimes, CadenceListsOfTwentyOneAndTwentyTwoNumbersAreRefused) {
    Log log;
    // Twenty numbers are the most accepted. Twenty-one fail as an odd count with -2, and
    // twenty-two, though even, fail with -1 for their length.
    for (int count : {20, 21, 22}) {
        std::string list;
        // Rings count up from 100 and pauses from 3001 (100, 3001, 102, 3003 and so on). No pair
        // repeats, so none is dropped and the accepted list keeps its full count of 20.
        for (int n = 0; n < count; ++n)
            list += (n ? "," : "") + std::to_string(n % 2 ? 3000 + n : 100 + n);
        std::string text = "ring_cadence=\"" + list + "\"";
        KMakeCallParams params(text.data());
        KFakeLine line("L", log);
        EXPECT_EQ(line.ValidateRingTimes(params), count == 20   ? 20
                                                  : count == 21 ? -2
                                                                : -1)
            << count;
    }
}

TEST(FxsRingTimes, NoRingTimesTakeTheProfileCadence) {
    Log log;
    KFakeLine line("L", log);
    KFxsProfile profile;
    std::string none;
    KMakeCallParams params(none.data());
    // Without ring times in the call the line takes the cadence of the profile, here a
    // default-built one with 1000 on and 4000 off.
    EXPECT_EQ(line.SetRingTimes(params, profile), ksSuccess);
    EXPECT_EQ(static_cast<const Times&>(line.getCadence()), (Times{1000, 4000}));
    // A single number has no pause to go with it. The call fails with ksInvalidParams, and the
    // line still holds 1000 and 4000 afterwards.
    std::string bad = "ring_cadence=\"400\"";
    KMakeCallParams refused(bad.data());
    EXPECT_EQ(line.SetRingTimes(refused, profile), ksInvalidParams);
    EXPECT_EQ(static_cast<const Times&>(line.getCadence()), (Times{1000, 4000}));
}

}  // namespace
