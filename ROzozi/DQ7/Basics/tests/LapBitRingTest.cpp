/*
 * Drives the writer and reader ends of a lap-bit ring from one thread and checks positions, stored
 * bytes and return values. Ring ties one shape, one storage and two positions together: a put
 * advances the writer, a take advances the reader, and the fill level follows from the two
 * positions. Several tests first put and take 6 bytes, which leaves the ring empty at index 6, so
 * that the next copy has to cross the end.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ROzozi/DQ7/Basics/GenericReaderTraits.h"
#include "ROzozi/DQ7/Basics/GenericWriterTraits.h"

using namespace rozozi;

namespace {

// Expected positions are written as Lap | index; a bare index means that the lap bit is clear.
constexpr uint32_t Lap = BufferPointer::LapBit;

// A byte ring of 8 elements with both ends.
struct Ring {
    // Must stay ahead of the two ends, which are initialised from it in declaration order.
    BufferDescriptor shape{1, 8};
    GenericWriterTraits writerEnd{shape};
    GenericReaderTraits readerEnd{shape};
    char storage[8] = {};
    volatile BufferPointer reader;
    volatile BufferPointer writer;

    bool Put(const std::string& text) {
        return writerEnd.traits_provide(reader, writer, storage, text.data(),
                                        unsigned(text.size()));
    }
    // Returns only the bytes the reader end reports, so a refused take shows up as an empty
    // string.
    std::string Take(unsigned int n, bool all) {
        char out[16] = {};
        unsigned int got = readerEnd.traits_consume(reader, writer, storage, out, n, all);
        return std::string(out, got);
    }
    uint32_t Used() const { return shape.Used(reader.value, writer.value); }
};

}  // namespace

TEST(LapBitRing, AdvanceFlipsTheLapAtTheEnd) {
    const BufferDescriptor shape(1, 8);
    struct Case {
        uint32_t from, n, to;
    };
    // Reaching the end counts as crossing it: 5 + 3 = 8 gives index 0 with the lap flipped. From
    // Lap | 7, 7 + 3 = 10 gives index 2, and the second flip clears the bit. A full turn of 8
    // keeps the index and changes only the lap.
    const Case cases[] = {
        {0, 3, 3}, {5, 3, Lap | 0}, {Lap | 7, 3, 2}, {Lap | 2, 5, Lap | 7}, {0, 8, Lap | 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape.Advance(c.from, c.n), c.to) << c.from << "+" << c.n;

    EXPECT_EQ(shape.Used(0, 0), 0u);
    EXPECT_EQ(shape.Used(0, Lap | 0), 8u);  // same index, other lap: full
    // The writer is one lap on: 8 - 6 elements up to the end plus 2 from the start make 4.
    EXPECT_EQ(shape.Used(Lap | 6, 2), 4u);
    EXPECT_EQ(shape.Free(Lap | 6, 2), 4u);
}

TEST(LapBitRing, ProvideIsAllOrNothingAndEveryElementIsUsable) {
    Ring ring;
    EXPECT_TRUE(ring.Put("abcde"));
    EXPECT_FALSE(ring.Put("fghi"));  // 4 > 3 free: nothing written
    EXPECT_EQ(ring.writer.value, 5u);
    EXPECT_TRUE(ring.Put("fgh"));  // ends exactly at the end of the storage
    EXPECT_EQ(ring.writer.value, Lap | 0);
    // Reader 0 and writer Lap | 0 share an index, yet the lap tells full from empty, so no element
    // has to stay unused.
    EXPECT_EQ(ring.Used(), 8u);
    EXPECT_FALSE(ring.Put("x"));
    EXPECT_EQ(ring.Take(8, true), "abcdefgh");
    EXPECT_EQ(ring.reader.value, Lap | 0);
    EXPECT_EQ(ring.Used(), 0u);
}

TEST(LapBitRing, CopiesAcrossTheEndComeBackInOrder) {
    Ring ring;
    ASSERT_TRUE(ring.Put("123456"));
    ASSERT_EQ(ring.Take(6, true), "123456");
    ASSERT_TRUE(ring.Put("abcde"));  // 2 at the end, 3 from the start
    EXPECT_EQ(std::string(ring.storage, 3), "cde");
    // 6 + 5 = 11, which is index 3 after the end, with the lap flipped once.
    EXPECT_EQ(ring.writer.value, Lap | 3);
    EXPECT_EQ(ring.Take(5, true), "abcde");
}

TEST(LapBitRing, ConsumeWithAndWithoutAll) {
    Ring ring;
    ASSERT_TRUE(ring.Put("abc"));
    EXPECT_EQ(ring.Take(5, true), "");  // fewer than asked: nothing moves
    EXPECT_EQ(ring.reader.value, 0u);
    // Without all, the 3 bytes held are handed over although 5 were asked for; an empty ring then
    // gives none.
    EXPECT_EQ(ring.Take(5, false), "abc");
    EXPECT_EQ(ring.Take(1, false), "");
}

TEST(LapBitRing, PeekThenCommit) {
    Ring ring;
    ASSERT_TRUE(ring.Put("abcd"));
    char out[8] = {};
    EXPECT_EQ(
        ring.readerEnd.traits_consume_begins(ring.reader, ring.writer, ring.storage, out, 3, true),
        3u);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(ring.reader.value, 0u);
    // 5 exceeds the 4 bytes held, so the commit is refused and the reader stays; the commit of 3
    // then leaves just "d".
    EXPECT_FALSE(ring.readerEnd.traits_consume_commit(ring.reader, ring.writer, 5));
    EXPECT_TRUE(ring.readerEnd.traits_consume_commit(ring.reader, ring.writer, 3));
    EXPECT_EQ(ring.Take(8, false), "d");
}

TEST(LapBitRing, AppendWritesPastTheWriterWithoutPublishing) {
    Ring ring;
    ASSERT_TRUE(ring.Put("123456"));
    ASSERT_EQ(ring.Take(6, true), "123456");
    // Two elements after the writer (index 6): they land at 0 and 1.
    EXPECT_EQ(
        ring.writerEnd.traits_provider_append(ring.reader, ring.writer, ring.storage, "xy", 2, 2),
        4u);
    EXPECT_EQ(std::string(ring.storage, 2), "xy");
    // The writer has not moved, so a reader would still find the ring empty. The 4 returned above
    // is the offset 2 plus the 2 elements written.
    EXPECT_EQ(ring.writer.value, 6u);
    // Offset 8 already uses up the 8 free elements, so one more does not fit.
    EXPECT_EQ(
        ring.writerEnd.traits_provider_append(ring.reader, ring.writer, ring.storage, "z", 1, 8),
        0u);
}

TEST(LapBitRing, StreamsInAndOut) {
    Ring ring;
    ASSERT_TRUE(ring.Put("123456"));
    ASSERT_EQ(ring.Take(6, true), "123456");
    std::istringstream in("abcdefgh");
    EXPECT_EQ(ring.writerEnd.traits_get(ring.reader, ring.writer, ring.storage, in, 5), 5u);
    std::istringstream shortIn("x");
    // The stream ends after one byte; the count returned is what arrived, and the ring now holds 5
    // + 1 = 6.
    EXPECT_EQ(ring.writerEnd.traits_get(ring.reader, ring.writer, ring.storage, shortIn, 2), 1u);
    // Only 2 elements are free, so a request for 3 takes nothing.
    EXPECT_EQ(ring.writerEnd.traits_get(ring.reader, ring.writer, ring.storage, in, 3), 0u);

    std::ostringstream out;
    // 7 is more than the 6 held, so nothing is written out and the next call still finds all 6.
    EXPECT_EQ(ring.readerEnd.traits_put(ring.reader, ring.writer, ring.storage, out, 7), 0u);
    EXPECT_EQ(ring.readerEnd.traits_put(ring.reader, ring.writer, ring.storage, out, 6), 6u);
    EXPECT_EQ(out.str(), "abcdex");

    ASSERT_TRUE(ring.Put("q"));
    std::ostringstream broken;
    broken.setstate(std::ios::badbit);
    // A stream that cannot write must not cost data: the byte stays in the ring.
    EXPECT_EQ(ring.readerEnd.traits_put(ring.reader, ring.writer, ring.storage, broken, 1), 0u);
    EXPECT_EQ(ring.Used(), 1u);
}

TEST(LapBitRing, ElementsWiderThanOneByte) {
    const BufferDescriptor shape(2, 3);
    GenericWriterTraits writerEnd(shape);
    GenericReaderTraits readerEnd(shape);
    char storage[6];
    volatile BufferPointer reader, writer;
    ASSERT_TRUE(writerEnd.traits_provide(reader, writer, storage, "aabb", 2));
    char out[6];
    ASSERT_EQ(readerEnd.traits_consume(reader, writer, storage, out, 2, true), 2u);
    // Counts are in elements: from index 2 of 3, "cc" fills the last element and "dd" lands in the
    // first.
    ASSERT_TRUE(writerEnd.traits_provide(reader, writer, storage, "ccdd", 2));  // wraps
    EXPECT_EQ(std::string(storage, 2), "dd");
    ASSERT_EQ(readerEnd.traits_consume(reader, writer, storage, out, 3, false), 2u);
    EXPECT_EQ(std::string(out, 4), "ccdd");
    EXPECT_EQ(GenericWriterTraits::BufferFull().what(), std::string("BufferFull"));
    EXPECT_EQ(GenericReaderTraits::BufferEmpty().what(), std::string("BufferEmpty"));
}
