#include <gtest/gtest.h>

#include <vector>

#include "VX9/Interface/KBoardFrames.h"

using namespace boardframe;
using Bytes = std::vector<uint8_t>;

TEST(KCommandFrame, CommandsAreFramedWithTheirCountAndTheInterfacesChecksum) {
    const uint8_t first[] = {0x02, 0xA1, 0xB2};
    const uint8_t second[] = {0x01, 0xC3};
    struct Row {
        int interface;
        Bytes frame;
    };
    for (const Row& row : {Row{0, {0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x00, 0x02, 0x1A, 0x00}},
                           Row{1, {0x00, 0x03, 0xA1, 0xB2, 0xC3, 0x00, 0x02, 0x19, 0x00}}}) {
        KCommandFrame frame(row.interface, 64);
        ASSERT_TRUE(frame.Add(first));
        ASSERT_TRUE(frame.Add(second));
        EXPECT_EQ(frame.Bytes(), row.frame) << row.interface;
    }
}

TEST(KCommandFrame, WithoutCommandsTheEmptyFrameIsWritten) {
    for (int interface : {0, 1}) {
        KCommandFrame frame(interface, 64);
        EXPECT_TRUE(frame.Empty());
        EXPECT_EQ(frame.Bytes(), (Bytes{0x00, 0x00, 0x00, 0x00, 0x01}));
    }
}

TEST(KCommandFrame, ACommandThatWouldPassTheLargestCountIsRefusedAndTheFrameKept) {
    KCommandFrame frame(0, 4);
    const uint8_t three[] = {0x03, 1, 2, 3};
    const uint8_t two[] = {0x02, 4, 5};
    const uint8_t one[] = {0x01, 6};
    ASSERT_TRUE(frame.Add(three));
    EXPECT_FALSE(frame.Add(two));
    EXPECT_FALSE(frame.Add(nullptr));
    ASSERT_TRUE(frame.Add(one));
    EXPECT_EQ(frame.Bytes(), (Bytes{0x00, 0x04, 1, 2, 3, 6, 0x00, 0x00, 0x11, 0x00}));
    // The checksum wraps at 16 bits.
    KCommandFrame big(1, 600);
    std::vector<uint8_t> full(256, 0xFF);
    full[0] = 255;
    ASSERT_TRUE(big.Add(full.data()));
    ASSERT_TRUE(big.Add(full.data()));
    EXPECT_EQ(big.Checksum(), static_cast<uint16_t>(510 + 510 * 0xFF));
}

TEST(KEventFrame, TheChecksumCoversTheCountAndEveryEventByte) {
    struct Row {
        Bytes frame;
        uint8_t handshake;
        uint16_t length;
        bool complete;
        bool checksumOk;
    };
    for (const Row& row : {
             Row{{0xFF, 0x00, 0x02, 0xC5, 0x07, 0x00, 0x01, 0xCD}, 0xFF, 2, true, true},
             Row{{0xFF, 0x00, 0x02, 0xC5, 0x07, 0x00, 0x01, 0xCE}, 0xFF, 2, true, false},
             Row{{0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}, 0xFF, 0, true, true},
             Row{{0xFF, 0x00, 0x02, 0xC5, 0x07, 0x00}, 0xFF, 2, false, false},
             Row{{0x42}, 0x42, 0, false, false},
         }) {
        const KEventFrame parsed = ParseEventFrame(row.frame.data(), row.frame.size());
        EXPECT_EQ(parsed.handshake, row.handshake);
        EXPECT_EQ(parsed.length, row.length);
        EXPECT_EQ(parsed.complete, row.complete);
        EXPECT_EQ(parsed.checksumOk, row.checksumOk);
        EXPECT_EQ(parsed.eventOffset, 3u);
    }
    const uint8_t events[] = {0xC5, 0x07};
    EXPECT_EQ(EventChecksum(events, 2), 0x01CD);
}
