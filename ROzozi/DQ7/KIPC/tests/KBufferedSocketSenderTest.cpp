#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "KRecordingSocket.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketSender.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

// An object whose frame is exactly frameSize bytes: the length word, the
// block's own size word and frameSize - 8 bytes of content.
struct Block : KSerializable {
    explicit Block(size_t frameSize, uint8_t fill = 0x5A) {
        std::vector<uint8_t> content(frameSize - 8, fill);
        holder.Assign(content.data(), uint32_t(content.size()));
    }
    void Serialize(KSerializer& s) override { s& holder; }
    KBufferHolder holder;
};

KBufferedSocketOptions Options(uint32_t flushSleep, uint32_t bufferSize = 9000) {
    KBufferedSocketOptions options;
    options.flushSleep = flushSleep;
    options.bufferSize = bufferSize;
    return options;
}

}  // namespace

TEST(KBufferedSocketSender, QueuedBytesLeaveInPiecesOfTheFlushLimit) {
    KRecordingSocket socket;
    KBufferedSocketSender sender(&socket, Options(9));
    Block frame(4000);
    EXPECT_TRUE(sender.Send(frame));
    ASSERT_TRUE(socket.AwaitTotal(4000));
    EXPECT_EQ(socket.Sizes(), (std::vector<size_t>{1500, 1500, 1000}));
    const auto bytes = socket.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<uint8_t>{0x9C, 0x0F, 0, 0, 0x98, 0x0F, 0, 0}));  // 3996, 3992
}

TEST(KBufferedSocketSender, EmptyObjectPutsNothingOnTheWire) {
    KRecordingSocket socket;
    {
        KBufferedSocketSender sender(&socket, Options(0));
        KEmptyData empty;
        EXPECT_TRUE(sender.Send(empty));
        EXPECT_EQ(sender.Pending(), 0u);
    }  // the last flush on the way out writes nothing either
    EXPECT_TRUE(socket.Sizes().empty());
}

TEST(KBufferedSocketSender, UrgentObjectTakesTheQueueOutAtOnce) {
    KRecordingSocket socket;
    // After a flush the ring is given a minute to fill; only urgency cuts it.
    KBufferedSocketSender sender(&socket, Options(60000));
    KPlainData<uint32_t> quiet(1), urgent(2);
    urgent.SetUrgent(true);
    EXPECT_TRUE(sender.Send(quiet));
    EXPECT_EQ(sender.Pending(), 8u);
    EXPECT_TRUE(sender.Send(urgent));
    ASSERT_TRUE(socket.AwaitTotal(16));
    EXPECT_EQ(socket.Bytes(),
              (std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(KBufferedSocketSender, WithoutFlushSleepEverySendLeavesAtOnce) {
    KRecordingSocket socket;
    KBufferedSocketSender sender(&socket, Options(0));
    for (uint32_t i = 1; i <= 3; ++i) {
        KPlainData<uint32_t> value(i);
        EXPECT_TRUE(sender.Send(value));
        ASSERT_TRUE(socket.AwaitTotal(8 * i));
    }
}

TEST(KBufferedSocketSender, FullRingRefusesTheFrameAfterItsAttempts) {
    KRecordingSocket socket;
    socket.Hold();  // the peer reads nothing: the ring is never drained
    KBufferedSocketOptions options = Options(1);
    KBufferedSocketSender sender(&socket, options);
    for (int i = 0; i < 9; ++i) {
        Block frame(1000);
        ASSERT_TRUE(sender.Send(frame)) << i;
    }
    EXPECT_EQ(sender.Pending(), 9000u);
    KPlainData<uint8_t> one(1);
    try {
        sender.Send(one);
        ADD_FAILURE() << "queued into a full ring";
    } catch (const KSocketException& e) {
        EXPECT_NE(std::string(e.what()).find("Send failed: "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("internal socket buffer full"), std::string::npos);
    }
    EXPECT_EQ(LibraryLogCount("Unable to send 5 bytes: buffer full (used 9000 , free 0 )"), 9);
    EXPECT_EQ(LibraryLogCount("(will try 1 more time(s)...)"), 1);
    socket.Release();
    ASSERT_TRUE(socket.AwaitTotal(9000));
}

TEST(KBufferedSocketSender, LargestFrameIsTheRingSize) {
    struct Case {
        size_t frame;
        bool fits;
    };
    for (const Case c : {Case{9000, true}, Case{9001, false}}) {
        SCOPED_TRACE(c.frame);
        KRecordingSocket socket;
        socket.Hold();
        KBufferedSocketOptions options = Options(1);
        options.retryCount = 1;
        KBufferedSocketSender sender(&socket, options);
        Block frame(c.frame);
        if (c.fits) {
            EXPECT_TRUE(sender.Send(frame));
        } else {
            EXPECT_THROW(sender.Send(frame), KSocketException);
        }
        socket.Release();
    }
}

TEST(KBufferedSocketSender, FailedFlushThreadRefusesLaterSends) {
    KRecordingSocket socket;
    socket.Break();
    KBufferedSocketSender sender(&socket, Options(0));
    KPlainData<uint32_t> value(1);
    EXPECT_TRUE(sender.Send(value));
    // Whether the thread meets the broken socket now or in its last flush, it
    // has failed once it has ended, and says why.
    sender.Terminate();
    EXPECT_FALSE(sender.IsOk());
    EXPECT_FALSE(sender.Send(value));
    EXPECT_EQ(LibraryLogCount("Flush thread failed: "), 1);
    EXPECT_EQ(LibraryLogCount("errno=32"), 1);
}

TEST(KBufferedSocketSender, TerminateWritesWhatIsQueued) {
    KRecordingSocket socket;
    KBufferedSocketSender sender(&socket, Options(60000));
    KPlainData<uint32_t> first(1), second(2);
    EXPECT_TRUE(sender.Send(first));
    EXPECT_TRUE(sender.Send(second));
    EXPECT_TRUE(socket.Sizes().empty());
    sender.Terminate();
    EXPECT_EQ(socket.Bytes(),
              (std::vector<uint8_t>{4, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0}));
    EXPECT_EQ(socket.Sizes().size(), 1u);
}
