/*
 * Runs both ends of a shared-memory channel in one process and checks results as well as the raw
 * request segment. That segment starts with an 8-byte head, write offset then read offset, both
 * counted from the byte behind the head; a record is a 4-byte length and its content. Sending
 * moves the write offset, receiving the read offset, and both return to 0 once the reader has
 * caught up. Tests that damage the head expect the end that meets it to drop the channel for good.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/DQ7/KIPC/KSharedMemIpcChannel.h"
#include "ROzozi/DQ7/KIPC/tests/KSharedMemTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KSemaphore.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

using Bytes = std::vector<uint8_t>;
using Value = KPlainData<uint32_t>;

// Both ends in this process; the invoker writes requests, the provider
// answers.
struct KEnds {
    // Members are built in this order: the invoker opens a segment that the provider must have
    // created, and both need the name.
    std::string name;
    KSharedMemIpcProvider provider;
    KSharedMemIpcInvoker invoker;
    KEnds(unsigned int requestSize = 256, unsigned int responseSize = 256)
        : name(UniqueChannelName("ends")),
          provider(name.c_str(), requestSize, responseSize),
          invoker(name.c_str(), requestSize, responseSize) {}
    KSharedMemory& Requests() { return provider.GetRequestSegment(); }
};

Bytes Prefix(const KSharedMemory& segment, size_t n) {
    return Bytes(segment.map, segment.map + n);
}

// The odd start value makes a receive that leaves the object untouched fail the caller's
// comparison.
uint32_t ReceiveValue(KIpcChannel& channel) {
    Value value(0xDEADBEEF);
    EXPECT_TRUE(channel.Receive(value));
    return value.value;
}

}  // namespace

TEST(KSharedMemIpcChannel, RecordLayoutInTheRequestSegment) {
    KEnds ends;
    EXPECT_TRUE(ends.invoker.Send(Value(258)));
    // Write offset 8, read offset 0, length 4, then 258 = 0x0102 with its low byte first.
    EXPECT_EQ(Prefix(ends.Requests(), 16),
              (Bytes{8, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0x02, 0x01, 0x00, 0x00}));
    EXPECT_EQ(ReceiveValue(ends.provider), 258u);
    // Caught up: both offsets back to 0.
    EXPECT_EQ(Prefix(ends.Requests(), 8), Bytes(8, 0));
}

TEST(KSharedMemIpcChannel, RecordsArriveInOrderBothWays) {
    KEnds ends;
    EXPECT_TRUE(ends.invoker.Send(Value(1)));
    EXPECT_TRUE(ends.invoker.Send(Value(2)));
    EXPECT_EQ(WriteOffset(ends.Requests()), 16u);
    EXPECT_EQ(ReceiveValue(ends.provider), 1u);
    // The first record of 4 + 4 bytes is consumed, but the write offset stays at 16; reading the
    // second one resets the pair.
    EXPECT_EQ(ReadOffset(ends.Requests()), 8u);
    EXPECT_EQ(ReceiveValue(ends.provider), 2u);
    EXPECT_EQ(WriteOffset(ends.Requests()), 0u);
    EXPECT_EQ(ReadOffset(ends.Requests()), 0u);

    EXPECT_TRUE(ends.provider.Send(Value(3)));
    EXPECT_EQ(WriteOffset(ends.provider.GetResponseSegment()), 8u);
    EXPECT_EQ(ReceiveValue(ends.invoker), 3u);
}

TEST(KSharedMemIpcChannel, RecordFitsWhenItsLengthPlusTwelveIsWithinTheUsableSize) {
    // Twelve is the 8-byte head plus the record's length word. A request for 1000 bytes gives 2000
    // usable, so 1988 + 12 just fits; 4096 stays 4096, so 4084 is the limit there.
    const struct {
        unsigned int requested;
        size_t length;
        bool fits;
    } cases[] = {{4096, 4084, true}, {4096, 4085, false}, {1000, 1988, true}, {1000, 1989, false}};
    for (const auto& c : cases) {
        KEnds ends(c.requested);
        EXPECT_EQ(ends.invoker.Send(KBlob(c.length)), c.fits) << c.requested << "/" << c.length;
        EXPECT_EQ(WriteOffset(ends.Requests()), c.fits ? c.length + 4 : 0);
    }
}

TEST(KSharedMemIpcChannel, EmptyObjectIsARecordOfItsLengthAlone) {
    KEnds ends;
    EXPECT_TRUE(ends.invoker.Send(KEmptyData()));
    // Write offset 4 with a length of 0: the record still takes its length word, which sets it
    // apart from an empty segment.
    EXPECT_EQ(Prefix(ends.Requests(), 12), (Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    KEmptyData empty;
    EXPECT_TRUE(ends.provider.Receive(empty));
    EXPECT_EQ(WriteOffset(ends.Requests()), 0u);
}

TEST(KSharedMemIpcChannel, SpaceIsFreedOnlyWhenTheReaderHasDrained) {
    // 100 bytes give 200 usable: 192 for records of 8 bytes each.
    KEnds ends(100);
    int sent = 0;
    while (ends.invoker.Send(Value(sent)))
        ++sent;
    ASSERT_EQ(sent, 24);  // records of 8 bytes: 184 + 4 + 12 <= 200 < 192 + 4 + 12
    // One record stays unread: read offset 184, write offset 192. The 184 bytes in front are not
    // reused yet, so the next send is refused although nearly everything has been read.
    for (int i = 0; i < sent - 1; ++i)
        EXPECT_EQ(ReceiveValue(ends.provider), uint32_t(i));
    EXPECT_FALSE(ends.invoker.Send(Value(99)));
    EXPECT_EQ(ReceiveValue(ends.provider), uint32_t(sent - 1));
    EXPECT_TRUE(ends.invoker.Send(Value(100)));
    EXPECT_EQ(ReceiveValue(ends.provider), 100u);
}

TEST(KSharedMemIpcChannel, TerminateReleasesABlockedReceive) {
    KEnds ends;
    auto waiting = std::async(std::launch::async, [&] {
        Value value;
        return ends.provider.Receive(value);
    });
    ends.provider.Terminate();
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Records that arrive later are not taken.
    ends.invoker.Send(Value(1));
    // A record is waiting, so false below comes from the earlier Terminate and not from an empty
    // segment.
    ends.provider.SetAsync();
    Value value;
    EXPECT_FALSE(ends.provider.Receive(value));
}

TEST(KSharedMemIpcChannel, AsyncReceiveOnlyLooks) {
    KEnds ends;
    ends.provider.SetAsync();
    Value value;
    EXPECT_FALSE(ends.provider.Receive(value));
    ends.invoker.Send(Value(5));
    EXPECT_EQ(ReceiveValue(ends.provider), 5u);
    EXPECT_FALSE(ends.provider.Receive(value));
}

TEST(KSharedMemIpcChannel, WokenWithoutARecordRaisesNoDataFound) {
    KEnds ends;
    // Releases the channel's own semaphore by its name, so the reader wakes although both offsets
    // are still 0.
    KSemaphore(ends.Requests().GetName() + "_SEM", 1, false).Release();
    Value value;
    try {
        ends.provider.Receive(value);
        FAIL() << "nothing raised";
    } catch (const KException& e) {
        EXPECT_STREQ(e.what(), "No data found");
    }
    // The mutex was released on the way out.
    EXPECT_TRUE(ends.invoker.Send(Value(6)));
    EXPECT_EQ(ReceiveValue(ends.provider), 6u);
}

TEST(KSharedMemIpcChannel, ObjectNeverReadsBeyondItsRecord) {
    KEnds ends;
    // This record takes 4 + 2 bytes, so the next starts at offset 6. A 4-byte read would run into
    // that one's length word; the receive fails instead, and the reader still moves on to 6.
    ends.invoker.Send(KPlainData<uint16_t>(0x0102));
    ends.invoker.Send(Value(7));
    Value value;
    EXPECT_FALSE(ends.provider.Receive(value));
    EXPECT_EQ(LibraryLogCount("record of 2 bytes refused"), 1);
    // The next record is found where the sender put it.
    EXPECT_EQ(ReceiveValue(ends.provider), 7u);
}

TEST(KSharedMemIpcChannel, ShortReadIsCorrectedToTheRecordEnd) {
    KEnds ends;
    ends.invoker.Send(Value(0x11223344));
    ends.invoker.Send(Value(8));
    // Takes one of the four content bytes, the lowest because values go low byte first. That alone
    // would leave the read offset at 5; it is moved to 8, where the next record starts.
    KPlainData<uint8_t> low;
    EXPECT_TRUE(ends.provider.Receive(low));
    EXPECT_EQ(low.value, 0x44);
    EXPECT_EQ(ReadOffset(ends.Requests()), 8u);
    EXPECT_EQ(ReceiveValue(ends.provider), 8u);
}

TEST(KSharedMemIpcChannel, BrokenHeadDropsTheReader) {
    // The right head after one 4-byte value is 8, 0 and 4, and each case changes one of these
    // words. Of 512 usable bytes 504 are left for records, so 505 is just beyond them. 0xFFFFFFFC
    // plus the 4 bytes of the length word wraps to 0 in 32 bits, which would slip past a bounds
    // check that adds first.
    const struct {
        const char* what;
        uint32_t writeOffset, readOffset, length;
    } cases[] = {
        {"write offset beyond the records", 505, 0, 4},
        {"read offset beyond the write offset", 8, 12, 4},
        {"length word cut off", 2, 0, 4},
        {"record longer than written", 8, 0, 5},
        {"huge record length", 8, 0, 0xFFFFFFFC},
    };
    int logged = 0;
    for (const auto& c : cases) {
        KEnds ends;  // 256 requested: 512 usable
        ends.invoker.Send(Value(1));
        PutWord(ends.Requests(), 0, c.writeOffset);
        PutWord(ends.Requests(), 4, c.readOffset);
        PutWord(ends.Requests(), 8, c.length);
        ends.provider.SetAsync();
        Value value;
        EXPECT_FALSE(ends.provider.Receive(value)) << c.what;
        EXPECT_EQ(LibraryLogCount("channel dropped"), ++logged) << c.what;
        // Dropped for good, even once the head looks right again.
        PutWord(ends.Requests(), 0, 8);
        PutWord(ends.Requests(), 4, 0);
        PutWord(ends.Requests(), 8, 4);
        EXPECT_FALSE(ends.provider.Receive(value)) << c.what;
    }
}

TEST(KSharedMemIpcChannel, BrokenHeadDropsTheWriter) {
    KEnds ends;
    PutWord(ends.Requests(), 4, 40);  // RO beyond WO
    EXPECT_FALSE(ends.invoker.Send(Value(1)));
    EXPECT_EQ(LibraryLogCount("channel dropped"), 1);
    // Mending the head does not bring the writer back: the second send is refused too and writes
    // nothing.
    PutWord(ends.Requests(), 4, 0);
    EXPECT_FALSE(ends.invoker.Send(Value(1)));
    EXPECT_EQ(WriteOffset(ends.Requests()), 0u);
}

TEST(KSharedMemIpcChannel, NewWriterStartsAFreshStream) {
    KEnds ends;
    ends.invoker.Send(Value(1));
    ends.invoker.Send(Value(2));
    EXPECT_EQ(ReceiveValue(ends.provider), 1u);
    // A second requester takes over the request segment.
    KSharedMemIpcInvoker again(ends.name.c_str(), 256, 256);
    // Record 2 was still unread when the second invoker was built. Its start discards the old
    // stream, so the provider gets 3 next and nothing after it.
    EXPECT_TRUE(again.Send(Value(3)));
    ends.provider.SetAsync();
    EXPECT_EQ(ReceiveValue(ends.provider), 3u);
    Value value;
    EXPECT_FALSE(ends.provider.Receive(value));
}

TEST(KSharedMemIpcChannel, InvokerNeedsTheProvider) {
    const std::string name = UniqueChannelName("alone");
    try {
        KSharedMemIpcInvoker invoker(name.c_str(), 256, 256);
        FAIL() << "nothing raised";
    } catch (const KException& e) {
        EXPECT_EQ(std::string(e.what()), "Error opening shared mem " + name + "REQS");
    }
    // Nothing of the channel was left behind.
    for (const std::string& left : {name + "REQS_SEM", "Global\\" + name + "REQS_MUTEX"})
        EXPECT_EQ(sem_open(("/" + left).c_str(), 0), SEM_FAILED) << left;
}

TEST(KSharedMemIpcChannel, SegmentTooSmallForTheHeadIsRefused) {
    const std::string name = UniqueChannelName("tiny");
    EXPECT_THROW(KSharedMemIpcProvider(name.c_str(), 3, 256), KException);
}
