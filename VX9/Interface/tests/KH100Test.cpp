#include <gtest/gtest.h>

#include <vector>

#include "VX9/Interface/KH100.h"

namespace {

TEST(KH100, StartsNotConnectedWithSettingsUnset) {
    KH100 bus;
    EXPECT_EQ(bus.GetFunction(), kcfNotConnected);
    EXPECT_STREQ(KCtbusFunctionName(bus.GetFunction()), "Not connected");
    for (int i = 0; i < KH100::ConfigCount; ++i)
        EXPECT_EQ(bus.GetConfig(i), -1) << i;
    bus.Configure(14, 5);
    EXPECT_EQ(bus.GetConfig(14), 5);
    EXPECT_THROW(bus.Configure(15, 1), KH100Exception);
    EXPECT_THROW(bus.Configure(-1, 1), KH100Exception);
}

TEST(KH100, StatusFieldsFromTheReportedBytes) {
    struct KCase {
        uint8_t bytes[3];
        std::vector<int32_t> fields;
    };
    const KCase cases[] = {
        {{0x00, 0x00, 0x00}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0xFF, 0xFF, 0xFF}, {3, 1, 1, 15, 3, 1, 1, 1, 7, 255}},
        // PLL mode 2, bit 5 clear, bit 4 set, PLL state 5; then 1, set,
        // clear, set, clock 6; third byte 0x81.
        {{0x95, 0x6E, 0x81}, {2, 0, 1, 5, 1, 1, 0, 1, 6, 0x81}},
        {{0x60, 0x10, 0x00}, {1, 1, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const KCase& c : cases) {
        KH100 bus;
        bus.SetH100Status(c.bytes);
        VX9_H100_STATUS status;
        EXPECT_EQ(bus.GetH100Status(&status), c.bytes[2]);
        EXPECT_EQ(std::vector<int32_t>(status.Fields, status.Fields + 10), c.fields);
    }
}

}  // namespace
