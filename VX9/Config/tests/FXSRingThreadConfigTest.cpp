#include <gtest/gtest.h>

#include "KConfigTestSupport.h"
#include "VX9/Config/FXSRingThreadConfig.h"

namespace {

using config::test::CountLinesEndingWith;
using Times = std::vector<uint32_t>;

TEST(FXSRingThreadConfig, BadCadencesFallBackOnTheDefault) {
    struct Case {
        const char* yaml;
        Times cadence;
        const char* warning;  // empty: kept without warning
    };
    const Case cases[] = {
        {"{Other: 1}",
         {1000, 4000},
         "Reference ring cadence not found/not valid, using default [ 1000, 4000]."},
        {"{RefCadence: [800, 3200]}", {800, 3200}, ""},
        {"{RefCadence: [1000, 4000, 500, 500]}",
         {1000, 4000},
         "Reference ring cadence must have 2 states, using default [ 1000, 4000]."},
        {"{RefCadence: 1000}",
         {1000, 4000},
         "Reference ring cadence must have 2 states, using default [ 1000, 4000]."},
        {"{RefCadence: [50, 4000]}",
         {1000, 4000},
         "Out of range cadence state (using default [ 1000, 4000])."},
        {"{RefCadence: [1000, 12000]}",
         {1000, 4000},
         "Out of range cadence state (using default [ 1000, 4000])."},
        {"{RefCadence: [100, 1000]}", {100, 1000}, ""},
        {"{RefCadence: [4000, 10000]}", {4000, 10000}, ""},
    };
    for (const Case& c : cases) {
        FXSRingThreadConfig section;
        const size_t before = *c.warning ? CountLinesEndingWith(c.warning) : 0;
        section.LoadConfig(YAML::Load(c.yaml));
        EXPECT_EQ(static_cast<const Times&>(*section.GetRefCadence()), c.cadence) << c.yaml;
        if (*c.warning) {
            EXPECT_EQ(CountLinesEndingWith(c.warning), before + 1) << c.yaml;
        }
    }
}

TEST(FXSRingThreadConfig, ElementsThatAreNoNumbersEndTheLoad) {
    FXSRingThreadConfig section;
    EXPECT_THROW(section.LoadConfig(YAML::Load("{RefCadence: [1000, x]}")), YAML::InvalidScalar);
    EXPECT_TRUE(section.GetRefCadence()->empty());
}

TEST(FXSRingThreadConfig, TheValidationCopyStartsFromTheCurrentCadence) {
    FXSRingThreadConfig section;
    section.LoadConfig(YAML::Load("{RefCadence: [800, 3200]}"));
    const auto held = section.GetRefCadence();
    auto copy = section.CloneForValidation();
    EXPECT_EQ(static_cast<FXSRingThreadConfig&>(*copy).GetRefCadence(), held);
    section.LoadConfig(YAML::Load("{RefCadence: [900, 3000]}"));
    EXPECT_EQ(held->getPeriod(), 4000u);
    EXPECT_EQ(section.GetRefCadence()->getPeriod(), 3900u);
}

}  // namespace
