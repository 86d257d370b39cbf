// FPGA command batches and the burst reader of the framer registers, on the
// board simulator's FPGA core with paged framer stand-ins.
#include <gtest/gtest.h>

#include "board/Arch/DaVinci/FpgaBurstReader.h"
#include "board/Arch/DaVinci/FpgaCommandBuffer.h"
#include "board/Arch/DaVinci/FpgaTrunkCommandSet.h"
#include "board/Arch/DaVinci/HardwareSet.h"
#include "board/Arch/DaVinci/tests/KFpgaTestSupport.h"

namespace board::test {
namespace {

class FpgaBatchTest : public KFpgaTest {
protected:
    FpgaBatchTest() {
        SystemInfo::Ref().BaseBoard = 3;
        SystemInfo::Ref().FpgaType = 2;
        if (!KEmbeddedBoard::Hardware)
            CreateHardwareSet();
    }
    static uint8_t Framer(int link) { return FpgaTrunkV2CommandSet::Ref().FramerAddress(link); }
    // Bytes of a queued read of a register in its page: its answer is the
    // last byte.
    static Bytes Read(int link, int reg) {
        return {0xE1, Framer(link), uint8_t(0x10 | (reg & 0x0F)), 0, 0, 0x89, 0xCC};
    }
    static Bytes Page(int link, int page) { return {0x69, Framer(link), 0x00, uint8_t(page)}; }
    static Bytes Join(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }
    static Bytes Batch(const FpgaBurstReader& reader) { return Bytes(reader.begin, reader.cursor); }
    void SetFramer(int link, int reg, uint8_t value) {
        trunk.Framer(Framer(link)).registers[reg] = value;
    }
};

TEST_F(FpgaBatchTest, AnEmptyBatchSendsNothingAndAFailedOneIsStillEmptied) {
    uint8_t storage[64];
    FpgaCommandBuffer batch(storage, sizeof storage);
    EXPECT_FALSE(batch.Flush());
    EXPECT_TRUE(nodes.bursts.empty());
    ASSERT_TRUE(batch.Append({0x4D, 0x00, 0x10}));
    nodes.failBursts = true;
    EXPECT_FALSE(batch.Flush());
    EXPECT_EQ(batch.Length(), 0u);
    EXPECT_EQ(nodes.bursts.size(), 1u);
    EXPECT_FALSE(batch.Append(storage, 65)) << "larger than the storage";
    EXPECT_EQ(batch.Answer(64), 0xCC);
    nodes.failBursts = false;
}

TEST_F(FpgaBatchTest, TrunkRegisterWritesSelectAPageOnlyWhenItChanges) {
    uint8_t storage[2048];
    FpgaCommandBuffer batch(storage, sizeof storage);
    batch.WriteTrunkRegister(1, 0x15, 0xA1);
    batch.WriteTrunkRegister(1, 0x1A, 0xA2);
    batch.WriteTrunkRegister(1, 0x20, 0xA3);
    batch.WriteTrunkRegister(2, 0x21, 0xA4);
    const uint8_t f = Framer(1), g = Framer(2);
    EXPECT_EQ(
        Bytes(batch.begin, batch.cursor),
        (Bytes{0x69, f, 0x00, 0x01, 0x69, f, 0x15, 0xA1, 0x69, f, 0x1A, 0xA2, 0x69, f, 0x00, 0x02,
               0x69, f, 0x10, 0xA3, 0x69, g, 0x00, 0x02, 0x69, g, 0x11, 0xA4}));
    EXPECT_TRUE(batch.Flush());
    EXPECT_EQ(trunk.Framer(f).registers[0x15], 0xA1);
    EXPECT_EQ(trunk.Framer(f).registers[0x1A], 0xA2);
    EXPECT_EQ(trunk.Framer(f).registers[0x20], 0xA3);
    // A new batch selects the page again.
    batch.WriteTrunkRegister(1, 0x22, 0xA5);
    EXPECT_EQ(batch.Length(), 8u);
    batch.WriteTrunkRegister(4, 0x22, 0xA5);
    EXPECT_EQ(batch.Length(), 8u) << "links 4 and above have no page in a batch";
}

TEST_F(FpgaBatchTest, AFullBatchIsFlushedBeforeTheNextWrite) {
    uint8_t storage[40];
    FpgaCommandBuffer batch(storage, sizeof storage);
    for (int reg = 0; reg < 6; ++reg)
        batch.WriteTrunkRegister(0, reg, uint8_t(reg + 1));
    EXPECT_EQ(nodes.bursts.size(), 1u);
    EXPECT_EQ(nodes.bursts[0].size(), 24u) << "page selection and five writes";
    EXPECT_EQ(batch.Length(), 8u) << "page selected anew after the flush";
    EXPECT_TRUE(FpgaWriteTrunkRegister(3, 0x47, 0x99));
    EXPECT_EQ(nodes.bursts.back(),
              (Bytes{0x69, Framer(3), 0x00, 0x04, 0x69, Framer(3), 0x17, 0x99}));
    EXPECT_EQ(trunk.Framer(Framer(3)).registers[0x47], 0x99);
}

TEST_F(FpgaBatchTest, QueuedReadsShareThePageAndKeepOneTrailer) {
    FpgaBurstReader reader;
    EXPECT_EQ(reader.Add(0, 0x15), 10);
    EXPECT_EQ(Batch(reader), Join({Page(0, 1), Read(0, 0x15), {0xA9, 0x00, 0xCC}}));
    EXPECT_EQ(reader.Add(0, 0x1A), 17);
    EXPECT_EQ(Batch(reader), Join({Page(0, 1), Read(0, 0x15), Read(0, 0x1A), {0xA9, 0x00, 0xCC}}));
    EXPECT_EQ(reader.Add(1, 0x1A), 28) << "another link selects its own page";
    EXPECT_EQ(reader.used, 29u);
    for (int link : {4, -1})
        EXPECT_EQ(reader.Add(link, 0x10), 0);
    EXPECT_EQ(reader.Add(0, 256), 0);
    EXPECT_EQ(reader.Position(0, 0x1A), 17);
}

TEST_F(FpgaBatchTest, PositionsBeyond255AreKeptWhole) {
    FpgaBurstReader reader;
    int position = 0;
    for (int reg = 0; reg < 48; ++reg)
        position = reader.Add(0, reg);
    // Three pages of sixteen reads each.
    EXPECT_EQ(position, 3 * 4 + 48 * 7 - 1);
    EXPECT_EQ(reader.Position(0, 47), 347);
}

TEST_F(FpgaBatchTest, TheBurstServesEveryQueuedRegisterAndChecksItsTrailer) {
    FpgaBurstReader reader;
    for (int reg : {0x15, 0x1A, 0x21})
        reader.Add(0, reg);
    reader.Add(2, 0x15);
    SetFramer(0, 0x15, 0x11);
    SetFramer(0, 0x1A, 0x22);
    SetFramer(0, 0x21, 0x33);
    SetFramer(2, 0x15, 0x44);
    EXPECT_TRUE(reader.Execute());
    const size_t bursts = nodes.bursts.size();
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x15), 0x11);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x1A), 0x22);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x21), 0x33);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 2, 0x15), 0x44);
    EXPECT_EQ(nodes.bursts.size(), bursts) << "served from the last burst";

    fpga.SetCollisionAnswer(0x5A);
    SetFramer(0, 0x15, 0x55);
    EXPECT_TRUE(reader.Execute());
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x15), 0x55) << "the values stay";
    const std::vector<std::string> lines = FpgaLines();
    const std::string collision =
        "colisao no burst read (chip=0,at=" + std::to_string(reader.used + 2) + ")! [0x5A]";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), collision), 1) << collision;
}

TEST_F(FpgaBatchTest, ACollisionOfTheFirstQueuedReadIsAtPosition13) {
    FpgaBurstReader reader;
    EXPECT_TRUE(reader.Execute()) << "nothing queued, nothing sent";
    EXPECT_TRUE(nodes.bursts.empty());
    reader.Add(1, 0x33);
    fpga.SetCollisionAnswer(0x80);
    EXPECT_TRUE(reader.Execute());
    const std::vector<std::string> lines = FpgaLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "colisao no burst read (chip=0,at=13)! [0x80]"), 1);
    nodes.failBursts = true;
    EXPECT_FALSE(reader.Execute());
    nodes.failBursts = false;
    const std::vector<std::string> after = FpgaLines();
    EXPECT_EQ(std::count(after.begin(), after.end(), "unable to execute burst read: 6"), 1);
}

TEST_F(FpgaBatchTest, AFirstCachedReadIsReadDirectlyAndQueued) {
    FpgaBurstReader reader;
    SetFramer(1, 0x2C, 0x77);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 1, 0x2C), 0x77);
    ASSERT_EQ(nodes.bursts.size(), 1u);
    EXPECT_EQ(nodes.bursts[0], Join({Page(1, 2), Read(1, 0x2C), {0xA9, 0x00, 0xCC}}));
    EXPECT_EQ(reader.Position(1, 0x2C), 10);
    SetFramer(1, 0x2C, 0x78);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 1, 0x2C), 0x77) << "cached until the next burst";
    EXPECT_EQ(nodes.bursts.size(), 1u);
    EXPECT_TRUE(reader.Execute());
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 1, 0x2C), 0x78);
    // Links the reader does not serve are read every time.
    SetFramer(5, 0x01, 0x12);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 5, 0x01), 0x12);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 5, 0x01), 0x12);
    EXPECT_EQ(nodes.bursts.size(), 4u);
}

TEST_F(FpgaBatchTest, ARebuildCompactsThePagesAndKeepsTheCachedValues) {
    FpgaBurstReader reader;
    for (int reg : {0x21, 0x05, 0x22, 0x06})
        reader.Add(0, reg);
    SetFramer(0, 0x21, 0xA1);
    SetFramer(0, 0x05, 0xA2);
    SetFramer(0, 0x22, 0xA3);
    SetFramer(0, 0x06, 0xA4);
    ASSERT_TRUE(reader.Execute());
    EXPECT_EQ(reader.used, 4u * 4 + 4 * 7);
    ASSERT_TRUE(reader.Rebuild());
    EXPECT_EQ(Batch(reader), Join({Page(0, 0),
                                   Read(0, 0x05),
                                   Read(0, 0x06),
                                   Page(0, 2),
                                   Read(0, 0x21),
                                   Read(0, 0x22),
                                   {0xA9, 0x00, 0xCC}}));
    const size_t bursts = nodes.bursts.size();
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x21), 0xA1);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x05), 0xA2);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x22), 0xA3);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x06), 0xA4);
    EXPECT_EQ(nodes.bursts.size(), bursts);
}

TEST_F(FpgaBatchTest, ARegisterThatFitsNotEvenAfterARebuildClearsTheWholeQueue) {
    FpgaBurstReader reader;
    int link = 0, reg = 0;
    // Registers in order, so that a rebuild lays them out as they are.
    for (;; ++reg) {
        if (reg == 256)
            link++, reg = 0;
        ASSERT_LT(link, 4);
        if (reader.Add(link, reg) == 0)
            break;
    }
    ASSERT_GT(reader.used, 2000u);
    SetFramer(link, reg, 0x3E);
    EXPECT_EQ(FpgaRegisterCache::Get(reader, link, reg), 0x3E);
    EXPECT_EQ(reader.cursor, reader.begin);
    EXPECT_EQ(reader.used, 0u);
    for (int l = 0; l < 4; ++l)
        for (int r = 0; r < 256; ++r)
            ASSERT_EQ(reader.Position(l, r), 0) << l << ":" << r;
    const std::vector<std::string> lines = FpgaLines();
    const std::string full = "full buffer while appending [" + std::to_string(link) + ":" +
                             std::to_string(reg) + "], clearing buffer";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), full), 1);
    // The next read starts a new queue.
    EXPECT_EQ(FpgaRegisterCache::Get(reader, 0, 0x15), trunk.Framer(Framer(0)).registers[0x15]);
    EXPECT_EQ(reader.Position(0, 0x15), 10);
}

}  // namespace
}  // namespace board::test
