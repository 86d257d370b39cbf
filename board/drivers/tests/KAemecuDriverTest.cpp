#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/drivers/tests/KDriverTestSupport.h"
#include "kaemecu.h"
#include "kaemecu_core.h"

namespace drivers::test {
namespace {

using soc::KSoc;
using Lines = std::vector<std::string>;

KaemecuAccess Access(uint32_t index, uint8_t value = 0) {
    KaemecuAccess access{};
    access.index = index;
    access.value = value;
    return access;
}

class KAemecuDriverTest : public ::testing::Test {
protected:
    void SetUp() override { chip.Reset(); }
    void TearDown() override {
        if (loaded)
            kaemecu_exit();
    }
    int Load() {
        const int result = kaemecu_init(&device);
        loaded = result == 0;
        return result;
    }
    long Call(unsigned int cmd, const KaemecuAccess& access) {
        return CallIoctl(kaemecu_ioctl, cmd, access).result;
    }

    KSoc& chip = KSoc::Get();
    kos_cdev device{};
    bool loaded = false;
};

TEST_F(KAemecuDriverTest, LoadSetsChipSelectTwoAndItsTiming) {
    chip.SetAemifControl(0x60, 0x3F);
    ASSERT_EQ(Load(), 0);
    EXPECT_TRUE(chip.DeviceAdded());
    EXPECT_EQ(chip.AemifControl(0x10), 0x80000000u);
    EXPECT_EQ(chip.AemifControl(0x60), 0u);
    ASSERT_TRUE(chip.timingApplied);
    const kos_aemif_timing& t = chip.timing;
    EXPECT_EQ((std::vector<int>{t.wsetup, t.wstrobe, t.whold, t.rsetup, t.rstrobe, t.rhold, t.ta}),
              (std::vector<int>{1, 40, 10, 1, 80, 10, 20}));
    EXPECT_EQ(chip.timingChipSelect, 0u);
    EXPECT_EQ(chip.clockEnables, 1);
    EXPECT_TRUE(chip.MemoryClaimed(KSoc::AemifControlBase));
    EXPECT_TRUE(chip.MemoryClaimed(KSoc::AemifWindowBase));
    EXPECT_TRUE(chip.KernelLog().empty());
}

TEST_F(KAemecuDriverTest, OpenIsExclusive) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(kaemecu_open(), 0);
    EXPECT_EQ(kaemecu_open(), -EBUSY);
    kaemecu_release();
    EXPECT_EQ(kaemecu_open(), 0);
    kaemecu_release();
}

TEST_F(KAemecuDriverTest, RegistersAreBytesEveryFourBytesOfTheWindow) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Call(KAEMECU_WRITE, Access(5, 0xAB)), 0);
    EXPECT_EQ(chip.AemifWindow(20), 0xAB);
    EXPECT_EQ(chip.AemifWindow(21), 0);
    // Every byte value comes back as the result, 0xFF too.
    for (int value : {0x00, 0x7F, 0x80, 0xFF}) {
        chip.AemifWindow(20) = uint8_t(value);
        EXPECT_EQ(Call(KAEMECU_READ, Access(5)), value);
    }
    // The last register of the window.
    chip.AemifWindow(8191 * 4) = 0x5A;
    EXPECT_EQ(Call(KAEMECU_READ, Access(8191)), 0x5A);
}

TEST_F(KAemecuDriverTest, RefusedAccessesChangeNothing) {
    ASSERT_EQ(Load(), 0);
    EXPECT_EQ(Call(3, Access(5, 1)), -EPERM);
    EXPECT_EQ(Call(KAEMECU_WRITE, Access(8192, 1)), -EINVAL);
    EXPECT_EQ(Call(KAEMECU_READ, Access(0xFFFFFFFF)), -EINVAL);
    EXPECT_EQ(kaemecu_ioctl(KAEMECU_READ, 0x4), -EFAULT);
    // The index is readable, the value byte is not.
    const uint32_t last = KSoc::UserBase + KSoc::UserSize - 4;
    const uint32_t index = 5;
    kos_copy_to_user(last, &index, 4);
    EXPECT_EQ(kaemecu_ioctl(KAEMECU_WRITE, last), -EFAULT);
    EXPECT_EQ(chip.AemifWindow(20), 0);
}

struct LoadFailure {
    const char* name;
    std::function<void(KSoc&)> inject;
    Lines log;
};

TEST_F(KAemecuDriverTest, ASetUpThatFailsLeavesTheModuleLoadedWithoutItsDevice) {
    const LoadFailure cases[] = {
        {"control busy",
         [](KSoc& c) { c.busyMemory.insert(KSoc::AemifControlBase); },
         {"err: KAEMECU: memory region already claimed"}},
        // A region another driver holds stays its own.
        {"window busy",
         [](KSoc& c) { c.busyMemory.insert(KSoc::AemifWindowBase); },
         {"err: KAEMECU: could not remap memory region"}},
        {"no clock",
         [](KSoc& c) { c.clockMissing = true; },
         {"err: KAEMECU: can't get clock device"}},
        {"timing refused",
         [](KSoc& c) { c.timingRefused = true; },
         {"err: KAEMECU: can't get clock device"}},
        {"device",
         [](KSoc& c) { c.cdevAddError = -12; },
         {"warn: KAEMECU: error -12 adding device"}},
    };
    for (const LoadFailure& c : cases) {
        SCOPED_TRACE(c.name);
        chip.Reset();
        c.inject(chip);
        EXPECT_EQ(kaemecu_init(&device), 0);
        EXPECT_EQ(chip.KernelLog(), c.log);
        EXPECT_FALSE(chip.DeviceAdded());
        EXPECT_EQ(chip.clockEnables, 0);
        EXPECT_FALSE(chip.MemoryClaimed(KSoc::AemifControlBase));
        EXPECT_FALSE(chip.MemoryClaimed(KSoc::AemifWindowBase));
        EXPECT_EQ(chip.foreignReleases, 0);
        EXPECT_EQ(Call(KAEMECU_READ, Access(0)), -EINVAL);
        kaemecu_exit();
        EXPECT_FALSE(chip.RegionRegistered(244));
    }
}

TEST_F(KAemecuDriverTest, ABusyRegionRefusesTheLoad) {
    chip.busyRegions.insert(244);
    EXPECT_EQ(Load(), -ENODEV);
    EXPECT_EQ(chip.KernelLog(), (Lines{"warn: KAEMECU: can't register device major 244 [-16]"}));
    EXPECT_FALSE(chip.DeviceAdded());
}

TEST_F(KAemecuDriverTest, UnloadGivesEverythingBack) {
    ASSERT_EQ(Load(), 0);
    kaemecu_exit();
    loaded = false;
    EXPECT_FALSE(chip.DeviceAdded());
    EXPECT_EQ(chip.clockEnables, 0);
    EXPECT_FALSE(chip.MemoryClaimed(KSoc::AemifControlBase));
    EXPECT_FALSE(chip.MemoryClaimed(KSoc::AemifWindowBase));
    EXPECT_FALSE(chip.RegionRegistered(244));
}

}  // namespace
}  // namespace drivers::test
