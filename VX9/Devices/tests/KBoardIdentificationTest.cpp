#include <gtest/gtest.h>

#include "VX9/Devices/KBoardIdentification.h"
#include "VX9/KDynamicLibrary.h"
#include "libbdi/tests/VpdImages.h"

using namespace vpdtest;

namespace {

// The identification library as the start opens it.
const BDILib& Library() {
    static BDILib library(VX9_BDI_SO);
    return library;
}

}  // namespace

TEST(KBoardIdentification, ReadsTheImageInTheDevicesWidths) {
    auto valid = Image(KVPD_PEX8311, SampleFields());
    KBoardIdentification board(Library(), KVPD_PEX8311, valid.data());
    EXPECT_EQ(board.Serial(), 1234);
    EXPECT_EQ(board.BoardType(), 3);
    EXPECT_EQ(board.SubType(), 2);
    EXPECT_TRUE(board.IsValid());
    EXPECT_EQ(board.LinkCount(), 2);
    EXPECT_EQ(board.ChannelCount(1), 30);
    EXPECT_EQ(board.ChannelCount(2), 0);
    EXPECT_EQ(board.Resources(), 1u);

    Fields fields = SampleFields(0x8048);  // a stored checksum that does not match
    fields[2] = 0x81;                      // bit 7 set: still device type 1
    auto flagged = Image(KVPD_PCI9030, fields);
    KBoardIdentification other(Library(), KVPD_PCI9030, flagged.data());
    EXPECT_EQ(other.BoardType(), 0x81);
    EXPECT_EQ(other.DeviceType(), 1);
    EXPECT_FALSE(other.IsValid());
}

TEST(KBoardIdentification, MaskedResourcesAreReadBack) {
    auto image = Image(KVPD_PCI9030, SampleFields());
    KBoardIdentification board(Library(), KVPD_PCI9030, image.data());
    board.MaskResources(0x40302010, {24, 0, 0, 30, 0, 0, 0, 0});
    EXPECT_EQ(board.Resources(), 0x40302010u);
    EXPECT_EQ(board.LinkCount(), 2);
    EXPECT_EQ(board.ChannelCount(0), 24);
    EXPECT_EQ(board.ChannelCount(1), 0);
    EXPECT_EQ(board.ChannelCount(3), 30);
    EXPECT_EQ(board.Serial(), 1234);
}
