/*
 * Pins the table that turns an ad hoc subtype into file names, VoIP channel count, minimum links
 * and refused commands. Subtypes go in pairs, two to a kind. FromSubtype and Of yield plain
 * values, so no board or bridge is needed.
 */
#include <gtest/gtest.h>

#include <string>

#include "ROzozi/KBaseException.h"
#include "VX9/Gateway/KE1AdHocBehavior.h"

namespace {

TEST(KE1AdHocBehavior, SubtypesChooseTheBoardsFilesAndVoip) {
    const struct {
        int subtype;
        KE1AdHocBehavior::KKind kind;
        uint32_t voip;
        const char* descriptor;
        const char* dspB;
    } cases[] = {
        {0, KE1AdHocBehavior::kNoVoip, 0, "q2e1spx.dat", "q2e1600b.qfw"},
        {1, KE1AdHocBehavior::kNoVoip, 0, "q2e1spx.dat", "q2e1600b.qfw"},
        {2, KE1AdHocBehavior::kVoip60, 60, "qe1ip.dat", "q2e160v.qfw"},
        {3, KE1AdHocBehavior::kVoip60, 60, "qe1ip.dat", "q2e160v.qfw"},
        {4, KE1AdHocBehavior::kVoip4, 4, "q2e1600v.dat", "q2e160v4.qfw"},
        {5, KE1AdHocBehavior::kVoip4, 4, "q2e1600v.dat", "q2e160v4.qfw"},
    };
    for (const auto& c : cases) {
        const KE1AdHocBehavior behavior = KE1AdHocBehavior::FromSubtype(c.subtype);
        EXPECT_EQ(behavior.Kind(), c.kind) << c.subtype;
        EXPECT_EQ(behavior.VoIPChannelCount(), c.voip) << c.subtype;
        EXPECT_EQ(behavior.HasVoIPChannels(), c.voip != 0) << c.subtype;
        EXPECT_STREQ(behavior.DeviceFileName(), c.descriptor) << c.subtype;
        EXPECT_STREQ(behavior.DspBFileName(), c.dspB) << c.subtype;
    }
}

TEST(KE1AdHocBehavior, SecondaryChannelsAndLinksByBehaviour) {
    const auto voip60 = KE1AdHocBehavior::Of(KE1AdHocBehavior::kVoip60);
    const auto none = KE1AdHocBehavior::Of(KE1AdHocBehavior::kNoVoip);
    const auto voip4 = KE1AdHocBehavior::Of(KE1AdHocBehavior::kVoip4);
    // ASSERT ends the test on a null, which the next line would dereference. Null and zero are
    // different answers: kNoVoip states a count of 0, while kVoip4 states none, so callers must
    // test the pointer first.
    ASSERT_NE(voip60.SecondaryChannelCount(), nullptr);
    EXPECT_EQ(*voip60.SecondaryChannelCount(), 60u);
    ASSERT_NE(none.SecondaryChannelCount(), nullptr);
    EXPECT_EQ(*none.SecondaryChannelCount(), 0u);
    EXPECT_EQ(voip4.SecondaryChannelCount(), nullptr);
    EXPECT_EQ(voip4.MinimumLinks(), 2u);
    EXPECT_EQ(voip60.MinimumLinks(), 0u);
}

TEST(KE1AdHocBehavior, SubtypesPastFiveAreInvalid) {
    // 6 is the first value past the range, and -1 would slip through a signed check of the upper
    // bound alone.
    for (int subtype : {6, 99, -1}) {
        try {
            KE1AdHocBehavior::FromSubtype(subtype);
            // Reached only when nothing was thrown; the loop still goes on to the other subtypes.
            ADD_FAILURE() << subtype;
        } catch (const KBaseException& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid ad hoc model " + std::to_string(subtype));
        }
    }
}

TEST(KE1AdHocBehavior, RefusedCommandsByBehaviour) {
    const auto voip60 = KE1AdHocBehavior::FromSubtype(3);
    const auto none = KE1AdHocBehavior::FromSubtype(1);
    const auto voip4 = KE1AdHocBehavior::FromSubtype(5);
    // Codes 99 and 127 separate the kinds: kVoip60 refuses them and kNoVoip lets them through,
    // while both refuse 98, 100 and 116.
    for (int code : {98, 99, 100, 116, 127})
        EXPECT_TRUE(voip60.Refuses(code)) << code;
    for (int code : {1, 13, 131, 120})
        EXPECT_FALSE(voip60.Refuses(code)) << code;
    for (int code : {1, 2, 13, 98, 100, 116, 120, 121, 131})
        EXPECT_TRUE(none.Refuses(code)) << code;
    for (int code : {99, 127, 5})
        EXPECT_FALSE(none.Refuses(code)) << code;
    for (int code : {1, 13, 98, 99, 127, 131})
        EXPECT_FALSE(voip4.Refuses(code)) << code;
}

}  // namespace
