#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/KTcpSocket.h"
#include "KRecordingSocket.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketSender.h"
#include "ROzozi/DQ7/KIPC/KFrame.h"
#include "ROzozi/tests/KTestClock.h"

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

// A recording socket whose sends that never wait go into one end of a
// socket pair; the test reads them at the other end.
struct KDirectEnd {
    int peer = -1;
    std::unique_ptr<KRecordingSocket> socket;
    explicit KDirectEnd(int sendBuffer = 0) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            ADD_FAILURE() << "no socket pair";
        if (sendBuffer > 0)
            setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        socket = std::make_unique<KRecordingSocket>(ends[0]);
        peer = ends[1];
    }
    ~KDirectEnd() { close(peer); }
    // What the sends that never wait have put on the stream so far.
    std::vector<uint8_t> Taken() {
        std::vector<uint8_t> all;
        uint8_t piece[4096];
        ssize_t got;
        while ((got = recv(peer, piece, sizeof piece, MSG_DONTWAIT)) > 0)
            all.insert(all.end(), piece, piece + got);
        return all;
    }
};

std::vector<uint8_t> FrameBytes(KSerializable& object) {
    KBufferSerializerStream frame;
    KFrame::Build(object, frame);
    return std::vector<uint8_t>(frame.Data(), frame.Data() + frame.Size());
}

}  // namespace

// An urgent frame that finds the ring empty is written by the sending
// thread before Send returns; the flush thread, held here, never sees it.
// Any other frame goes through the ring, also with flushSleep 0.
TEST(KBufferedSocketSender, UrgentFrameFindingTheRingEmptyIsWrittenByTheSender) {
    struct Case {
        uint32_t flushSleep;
        bool urgent;
        bool direct;
    };
    for (const Case c : {Case{0, true, true}, Case{0, false, false}, Case{60000, true, true},
                         Case{60000, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.flushSleep << (c.urgent ? " urgent" : ""));
        KDirectEnd end;
        end.socket->Hold();
        KBufferedSocketSender sender(end.socket.get(), Options(c.flushSleep));
        KPlainData<uint32_t> value(258);
        value.SetUrgent(c.urgent);
        EXPECT_TRUE(sender.Send(value));
        const std::vector<uint8_t> frame{4, 0, 0, 0, 2, 1, 0, 0};
        EXPECT_EQ(end.Taken(), c.direct ? frame : std::vector<uint8_t>{});
        EXPECT_EQ(sender.Pending(), c.direct ? 0u : 8u);
        end.socket->Release();
        sender.Terminate();
        EXPECT_EQ(end.socket->Bytes(), c.direct ? std::vector<uint8_t>{} : frame);
    }
}

// The socket takes only the start of a frame: the rest goes into the ring,
// and every frame sent while the flush thread drains it queues behind it,
// so that the stream holds the frames whole and in the order of the sends.
TEST(KBufferedSocketSender, FramesSentWhileTheRingDrainsKeepTheirOrder) {
    KDirectEnd end(4096);
    end.socket->Hold();
    KBufferedSocketSender sender(end.socket.get(), Options(0, 40000));
    std::vector<uint8_t> expected;
    Block first(30000, 0x01);
    first.SetUrgent(true);
    EXPECT_TRUE(sender.Send(first));
    const auto firstBytes = FrameBytes(first);
    expected.insert(expected.end(), firstBytes.begin(), firstBytes.end());
    ASSERT_GT(sender.Pending(), 0u) << "the socket took the whole frame";
    // The peer reads what the socket took: it has room again, but the ring
    // still holds the rest of the first frame.
    std::vector<uint8_t> stream = end.Taken();
    for (uint32_t i = 2; i <= 4; ++i) {
        KPlainData<uint32_t> value(i);
        value.SetUrgent(true);
        EXPECT_TRUE(sender.Send(value));
        const auto bytes = FrameBytes(value);
        expected.insert(expected.end(), bytes.begin(), bytes.end());
    }
    const auto taken = end.Taken();
    stream.insert(stream.end(), taken.begin(), taken.end());
    const size_t direct = stream.size();
    EXPECT_LT(direct, firstBytes.size());
    end.socket->Release();
    ASSERT_TRUE(end.socket->AwaitTotal(expected.size() - direct));
    const auto drained = end.socket->Bytes();
    stream.insert(stream.end(), drained.begin(), drained.end());
    EXPECT_EQ(stream, expected);
    for (size_t size : end.socket->Sizes())
        EXPECT_LE(size, KBufferedSocketOptions::DEFAULT_FLUSH_LIMIT);
}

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

// A frame queued while the flush thread writes what an urgent frame woke it
// for is not in that flush; the thread still flushes it after its pause
// instead of waiting for the next send. The socket holds the urgent flush in
// its write while the frame is sent; the pause runs on the virtual clock.
TEST(KBufferedSocketSender, FrameQueuedDuringAnUrgentFlushLeavesAfterThePause) {
    KRecordingSocket socket;
    socket.Hold();
    // Ended after the clock, whose polled join would wait on it otherwise.
    std::unique_ptr<KBufferedSocketSender> sender;
    KTestClock clock;
    sender = std::make_unique<KBufferedSocketSender>(&socket, Options(5));
    KPlainData<uint32_t> urgent(1), quiet(2);
    urgent.SetUrgent(true);
    // No descriptor behind the socket: the urgent frame goes through the ring.
    EXPECT_TRUE(sender->Send(urgent));
    ASSERT_TRUE(socket.AwaitWriter());
    EXPECT_TRUE(sender->Send(quiet));
    socket.Release();
    ASSERT_TRUE(socket.AwaitTotal(8));
    // The flush thread in its pause after the urgent flush.
    ASSERT_TRUE(clock.AwaitWaiters(1, kTestPatienceMs));
    clock.Advance(5);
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
