#include <gtest/gtest.h>

#include "KSectionTestSupport.h"
#include "board/Common/ConfigSections/InternalConfigs.h"

namespace config {
namespace {

using test::Apply;

TEST(InternalConfigs, BuffersOutsideOneTo2048TakeTheirDefault) {
    const struct {
        const char* yaml;
        uint32_t riviz, obx, client;
    } cases[] = {
        {"{}", 90, 7, 90},
        {"{RivizBuffer: 0, ObxBuffer: 0}", 90, 7, 90},
        {"{RivizBuffer: 5000, ObxBuffer: 2049, VX9ClientBuffer: 3000}", 90, 7, 90},
        {"{RivizBuffer: 2048, ObxBuffer: 1, VX9ClientBuffer: 12}", 2048, 1, 12},
    };
    for (const auto& c : cases) {
        InternalConfigs section;
        Apply(section, c.yaml);
        const auto values = section.Get();
        EXPECT_EQ(values->RivizBuffer, c.riviz) << c.yaml;
        EXPECT_EQ(values->ObxBuffer, c.obx) << c.yaml;
        EXPECT_EQ(values->VX9ClientBuffer, c.client) << c.yaml;
        EXPECT_EQ(values->QmxBuffer, 90u) << c.yaml;
    }
}

TEST(InternalConfigs, AReloadWithoutAKeyGoesBackToItsDefault) {
    InternalConfigs section;
    Apply(section, "{RivizBuffer: 12}");
    Apply(section, "{}");
    EXPECT_EQ(section.Get()->RivizBuffer, 90u);
}

}  // namespace
}  // namespace config
