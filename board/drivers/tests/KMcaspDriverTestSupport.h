#pragma once
// The serial audio port drivers loaded on the system-on-chip stand-in, with
// ioctls, reads and writes made as user space makes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "board/drivers/tests/KDriverTestSupport.h"
#include "kmcasp_core.h"
#include "pelmo_am17.h"

namespace drivers::test {

using Bytes = std::vector<uint8_t>;

class KMcaspFixture : public ::testing::Test {
protected:
    static constexpr unsigned kControl = 0, kAudio = 1;

    void SetUp() override { chip.Reset(); }
    void TearDown() override {
        Unload();
        // Everything the driver took went back.
        EXPECT_EQ(chip.edma.SramAllocations(), 0u);
        EXPECT_EQ(chip.edma.SlotsAllocated(), 0u);
        for (unsigned channel = 0; channel < 4; ++channel)
            EXPECT_FALSE(chip.edma.ChannelAllocated(channel)) << channel;
        EXPECT_EQ(chip.KernelAllocations(), 0u);
        EXPECT_EQ(chip.clockEnables, 0);
        EXPECT_EQ(chip.foreignReleases, 0);
        EXPECT_FALSE(chip.IrqRequested(0)) << "no stray pin interrupt";
    }
    void Load(const kmcasp_profile& profile) {
        ASSERT_EQ(kmcasp_init(devices, &engine, &profile), 0);
        loaded = true;
    }
    void Unload() {
        if (loaded)
            kmcasp_exit();
        loaded = false;
    }
    template <typename Record>
    long Ioctl(unsigned minor, unsigned cmd, const Record& record) {
        return CallIoctl([minor](unsigned c, kos_uaddr a) { return kmcasp_ioctl(minor, c, a); },
                         cmd, record)
            .result;
    }
    uint32_t UserBytes(const Bytes& bytes) {
        const uint32_t address = chip.UserAlloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            chip.UserWrite(address, bytes.data(), bytes.size());
        return address;
    }
    Bytes UserRead(uint32_t address, size_t size) {
        Bytes bytes(size);
        chip.UserRead(address, bytes.data(), size);
        return bytes;
    }
    long Configure(unsigned minor, uint32_t slots, uint32_t bits, uint32_t blocks,
                   uint32_t master = 0) {
        return Ioctl(minor, KMCASP_CONFIGURE, KmcaspConfig{slots, bits, blocks, master});
    }

    soc::KSoc& chip = soc::KSoc::Get();
    kos_cdev devices[2]{};
    kos_cdev engine{};
    bool loaded = false;
};

}  // namespace drivers::test
