/*
 * Sends and receives frames over loopback connections, and over a recording socket where the
 * division into writes matters. A frame is a 4-byte length, low byte first, that counts only the
 * body behind it, then the object's serialized fields. The table of wire cases is the shared
 * reference: the same bytes are expected from Send and fed to Receive. Other tests cover how a
 * receive ends without a frame: refused lengths, missed deadlines, Terminate and the peer's close.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "KRecordingSocket.h"
#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/tests/KLibraryLog.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KSocketReceiver.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

using Bytes = std::vector<uint8_t>;

// A record of the shape of the envelope's fields: a number, a text, a block.
struct Record : KSerializable {
    uint16_t code = 0;
    kstring name;
    KBufferHolder block;
    // The order here is the order on the wire: 2 bytes of code, then the name and the block, each
    // behind its own 4-byte length.
    void Serialize(KSerializer& s) override { s.Field(code) & name& block; }
};

std::unique_ptr<KSerializable> MakeRecord() {
    auto r = std::make_unique<Record>();
    r->code = 0x0102;
    r->name = "ab";
    uint8_t data[] = {0xEE, 0xFF};
    r->block.Assign(data, 2);
    return r;
}

// Holds a factory and not an object, so each test works on a fresh one; wire is the whole frame,
// length word included.
struct WireCase {
    const char* name;
    std::function<std::unique_ptr<KSerializable>()> make;
    Bytes wire;
};

// The record's 15 is 2 for the code, 4 + 3 for the name with its closing zero, and 4 + 2 for the
// block. Tests pick entries by index and rely on their order.
const WireCase kWireCases[] = {
    {"empty", [] { return std::make_unique<KEmptyData>(); }, {0, 0, 0, 0}},
    {"u32 258",
     [] { return std::make_unique<KPlainData<unsigned int>>(258); },
     {4, 0, 0, 0, 0x02, 0x01, 0, 0}},
    {"record",
     MakeRecord,
     {15, 0, 0, 0, 0x02, 0x01, 3, 0, 0, 0, 'a', 'b', 0, 2, 0, 0, 0, 0xEE, 0xFF}},
};

// A channel opened by address towards a raw peer.
struct ChannelToPeer {
    // Member order carries the setup: the listener must exist before the channel connects to its
    // port, and Accept follows that. One thread is enough, because the kernel completes the
    // connect before it is accepted.
    KLoopback loopback;
    std::unique_ptr<KSocketIpcChannel> channel =
        std::make_unique<KSocketIpcChannel>("127.0.0.1", loopback.port);
    int peer = loopback.Accept();
    ~ChannelToPeer() { close(peer); }
};

}  // namespace

TEST(KSocketIpcChannel, FramesLeaveByteForByte) {
    ChannelToPeer c;
    for (const auto& wc : kWireCases) {
        SCOPED_TRACE(wc.name);
        auto object = wc.make();
        EXPECT_TRUE(c.channel->Send(*object));
        EXPECT_EQ(ReadBytes(c.peer, wc.wire.size()), wc.wire);
    }
}

TEST(KSocketIpcChannel, EachFrameIsOneWrite) {
    KRecordingSocket socket;
    KSocketIpcChannel channel(&socket);
    for (const auto& wc : kWireCases) {
        auto object = wc.make();
        channel.Send(*object);
    }
    // Each size is the length word plus the body: 4 + 0, 4 + 4 and 4 + 15. A length word written
    // on its own would show up as an extra entry.
    EXPECT_EQ(socket.Sizes(), (std::vector<size_t>{4, 8, 19}));
    Bytes all;
    for (const auto& wc : kWireCases)
        all.insert(all.end(), wc.wire.begin(), wc.wire.end());
    EXPECT_EQ(socket.Bytes(), all);
}

TEST(KSocketIpcChannel, FramesAreReadIntoTheirObjects) {
    ChannelToPeer c;
    KEmptyData empty;
    KPlainData<unsigned int> number;
    Record record;
    WriteBytes(c.peer, kWireCases[0].wire);
    WriteBytes(c.peer, kWireCases[1].wire);
    WriteBytes(c.peer, kWireCases[2].wire);
    EXPECT_TRUE(c.channel->Receive(empty));
    EXPECT_TRUE(c.channel->Receive(number));
    EXPECT_EQ(number.value, 258u);
    EXPECT_TRUE(c.channel->Receive(record));
    EXPECT_EQ(record.code, 0x0102);
    EXPECT_EQ(record.name, "ab");
    EXPECT_EQ(Bytes(record.block.GetData(), record.block.GetData() + 2), (Bytes{0xEE, 0xFF}));
}

// Frames that come in one piece are read one per Receive, however many one
// receive of the socket took: a frame larger than what is read at once, the
// frames behind it, and the peer's close only after the last of them.
TEST(KSocketIpcChannel, FramesArrivingTogetherAreReadOneByOne) {
    struct Large : KSerializable {
        KBufferHolder blocks[3];
        void Serialize(KSerializer& s) override { s & blocks[0] & blocks[1] & blocks[2]; }
    };
    Large large;
    for (int i = 0; i < 3; ++i) {
        const Bytes bytes(8000, static_cast<uint8_t>(0x30 + i));
        large.blocks[i].Assign(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    KBufferHolder body;
    body.Build(large);
    Bytes all = kWireCases[1].wire;
    // The body is 3 x (4 + 8000) = 24012 = 0x5DCC bytes, so the word is CC 5D 00 00. The upper two
    // bytes are fixed at 0, which holds only while the body stays below 65536.
    const Bytes length = {static_cast<uint8_t>(body.GetSize()), static_cast<uint8_t>(body.GetSize() >> 8),
                          0, 0};
    all.insert(all.end(), length.begin(), length.end());
    all.insert(all.end(), body.GetData(), body.GetData() + body.GetSize());
    all.insert(all.end(), kWireCases[2].wire.begin(), kWireCases[2].wire.end());
    ChannelToPeer c;
    WriteBytes(c.peer, all);
    close(c.peer);
    // Marks the descriptor as closed, so the destructor's close fails without effect instead of
    // hitting a number that has been given out again.
    c.peer = -1;
    KPlainData<unsigned int> number;
    Large read;
    Record record;
    EXPECT_TRUE(c.channel->Receive(number));
    EXPECT_EQ(number.value, 258u);
    EXPECT_TRUE(c.channel->Receive(read));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Bytes(read.blocks[i].GetData(), read.blocks[i].GetData() + read.blocks[i].GetSize()),
                  Bytes(8000, static_cast<uint8_t>(0x30 + i)));
    EXPECT_TRUE(c.channel->Receive(record));
    EXPECT_EQ(record.name, "ab");
    EXPECT_THROW(c.channel->Receive(number), KSocketClosedException);
}

TEST(KSocketIpcChannel, FramesThatDisagreeWithTheirObjectCloseTheConnection) {
    struct Case {
        const char* name;
        Bytes wire;
        const char* reason;
    };
    // The object takes 4 bytes, so 2 is too short and 6 too long. In the last case no body follows
    // at all: the length alone must be enough to refuse the frame, or the receive would wait for
    // bytes that do not come.
    const Case cases[] = {
        {"short", {2, 0, 0, 0, 1, 2}, "Frame of 2 bytes refused"},
        {"oversized", {6, 0, 0, 0, 1, 2, 3, 4, 5, 6}, "Frame of 6 bytes refused"},
        {"beyond any message", {0xFF, 0xFF, 0xFF, 0xFF}, "Frame of 4294967295 bytes refused"},
    };
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        ChannelToPeer c;
        WriteBytes(c.peer, bad.wire);
        KPlainData<unsigned int> number;
        try {
            c.channel->Receive(number);
            ADD_FAILURE() << "accepted";
        } catch (const KSocketException& e) {
            EXPECT_NE(std::string(e.what()).find(bad.reason), std::string::npos) << e.what();
        }
        EXPECT_TRUE(SeesClose(c.peer));
        EXPECT_EQ(LibraryLogCount(std::string(bad.reason) + " on socket"), 1);
    }
}

TEST(KSocketIpcChannel, AFrameWhoseBytesStopComingClosesTheConnectionAtItsDeadline) {
    struct Case {
        const char* name;
        Bytes wire;
        // Gap between single bytes; 0 sends the bytes at once.
        int trickleMs;
    };
    // The trickling peer would need 8 x 40 ms for its frame.
    const Case cases[] = {
        {"half a length word", {4, 0}, 0},
        {"half a body", {4, 0, 0, 0, 1, 2}, 0},
        {"one byte at a time", {4, 0, 0, 0, 1, 2, 3, 4}, 40},
    };
    for (const auto& slow : cases) {
        SCOPED_TRACE(slow.name);
        // All three cases log the same text, so each compares with the count it started from.
        const int logged = LibraryLogCount("Frame incomplete after 100 ms on socket");
        ChannelToPeer c;
        dynamic_cast<KSocketReceiver&>(*c.channel->GetReceiver()).SetFrameDeadlineMs(100);
        std::thread writer([&] {
            if (slow.trickleMs == 0) {
                WriteBytes(c.peer, slow.wire);
                return;
            }
            // Each gap of 40 ms is shorter than the 100 ms deadline, so a limit that restarted
            // with every byte would not run out; it has to cover the frame as a whole.
            for (uint8_t byte : slow.wire) {
                // The channel closes its end at the deadline while this loop may still be sending.
                // MSG_NOSIGNAL turns the SIGPIPE that could end the test process into a failed
                // send, and the thread stops.
                if (send(c.peer, &byte, 1, MSG_NOSIGNAL) != 1)
                    return;
                std::this_thread::sleep_for(std::chrono::milliseconds(slow.trickleMs));
            }
        });
        KPlainData<unsigned int> number;
        try {
            c.channel->Receive(number);
            ADD_FAILURE() << "a stalled frame was taken";
        } catch (const KSocketException& e) {
            EXPECT_NE(std::string(e.what()).find("Frame incomplete after 100 ms"), std::string::npos)
                << e.what();
        }
        EXPECT_TRUE(SeesClose(c.peer));
        // The thread uses c and slow by reference, so it must be over before this round's objects
        // go.
        writer.join();
        EXPECT_EQ(LibraryLogCount("Frame incomplete after 100 ms on socket"), logged + 1);
    }
}

TEST(KSocketIpcChannel, AFrameSentInPiecesWithinItsDeadlineIsRead) {
    ChannelToPeer c;
    dynamic_cast<KSocketReceiver&>(*c.channel->GetReceiver()).SetFrameDeadlineMs(5000);
    // The cuts fall inside the length word and inside the body: three bytes of the length, then
    // its last byte with two of the content, then the rest of 258.
    WriteBytes(c.peer, {4, 0, 0});
    auto reading = std::async(std::launch::async, [&] {
        KPlainData<unsigned int> number;
        c.channel->Receive(number);
        return number.value;
    });
    WriteBytes(c.peer, {0, 0x02, 0x01});
    WriteBytes(c.peer, {0, 0});
    ASSERT_EQ(reading.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_EQ(reading.get(), 258u);
}

TEST(KSocketIpcChannel, AsyncReceiverAnswersAtOnceAndTerminateReleasesAWaiter) {
    ChannelToPeer c;
    KPlainData<unsigned int> number;
    auto waiting = std::async(std::launch::async, [&] { return c.channel->Receive(number); });
    // Terminate may come before or after the other thread is in Receive; both have to end in
    // false.
    c.channel->Terminate();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());

    ChannelToPeer idle;
    idle.channel->SetAsync();
    EXPECT_FALSE(idle.channel->Receive(number));
    WriteBytes(idle.peer, kWireCases[1].wire);
    // An async receive does not wait for bytes on their way, so the test first waits until the
    // frame can be read.
    ASSERT_TRUE(idle.channel->GetSocket()->WaitForData(kWaitMs));
    EXPECT_TRUE(idle.channel->Receive(number));
    EXPECT_EQ(number.value, 258u);
}

// A receiver that waits without limit sleeps in the receive itself, one
// system call per frame; Terminate releases it from there, and the frames
// it received before were read whole.
TEST(KSocketIpcChannel, TerminateReleasesAReceiverAsleepInItsReceive) {
    ChannelToPeer c;
    std::atomic<pid_t> receiver{0};
    std::atomic<unsigned int> received{0};
    auto receiving = std::async(std::launch::async, [&] {
        // The kernel's thread id, because /proc/self/task lists threads by it.
        receiver = pid_t(syscall(SYS_gettid));
        KPlainData<unsigned int> number;
        unsigned int frames = 0;
        while (c.channel->Receive(number)) {
            EXPECT_EQ(number.value, 258u);
            received = ++frames;
        }
        return frames;
    });
    WriteBytes(c.peer, kWireCases[1].wire);
    // The receiver is asleep in a system call once its state reads 'S';
    // /proc tells which call.
    long call = -1;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (call != SYS_recvfrom && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
        // Past the first frame: asleep in the wait for the second.
        const pid_t tid = receiver;
        if (tid == 0 || received == 0)
            continue;
        const std::string task = "/proc/self/task/" + std::to_string(tid);
        std::ifstream stat(task + "/stat"), calls(task + "/syscall");
        std::string line;
        std::getline(stat, line);
        // The thread name stands in parentheses and may itself contain spaces or a ')', so the
        // search runs from the end. The state letter is two places behind the last ')'.
        const size_t close = line.rfind(')');
        if (close == std::string::npos || line.size() < close + 3 || line[close + 2] != 'S')
            continue;
        // While the thread runs, the file holds a word in place of the call number; the read then
        // gives no match and the loop looks again.
        calls >> call;
    }
    EXPECT_EQ(call, SYS_recvfrom);
    c.channel->Terminate();
    // Noted before the shutdown below, so the verdict is about Terminate alone. If the assert
    // failed with the thread still asleep, the future's destructor would block on it, which the
    // shutdown prevents.
    const bool released =
        receiving.wait_for(std::chrono::milliseconds(kWaitMs)) == std::future_status::ready;
    if (!released)
        shutdown(c.peer, SHUT_RDWR);  // so that the receiver ends all the same
    ASSERT_TRUE(released);
    EXPECT_EQ(receiving.get(), 1u);
}

TEST(KSocketIpcChannel, TerminatedReceiverIgnoresAWaitingFrame) {
    ChannelToPeer c;
    WriteBytes(c.peer, kWireCases[1].wire);
    // Makes sure the frame is there, since otherwise false could just mean that nothing had
    // arrived.
    ASSERT_TRUE(c.channel->GetSocket()->WaitForData(kWaitMs));
    c.channel->Terminate();
    KPlainData<unsigned int> number;
    EXPECT_FALSE(c.channel->Receive(number));
    EXPECT_EQ(number.value, 0u);
}

TEST(KSocketIpcChannel, PeerCloseBetweenFramesRaisesClosed) {
    ChannelToPeer c;
    WriteBytes(c.peer, kWireCases[1].wire);
    close(c.peer);
    c.peer = -1;
    KPlainData<unsigned int> number;
    // The peer has already closed, yet the frame it sent before is still delivered; the close
    // shows in the next receive.
    EXPECT_TRUE(c.channel->Receive(number));
    EXPECT_THROW(c.channel->Receive(number), KSocketClosedException);
    EXPECT_THROW(c.channel->Receive(number), KSocketException);
}

TEST(KSocketIpcChannel, OnlyTheSocketItOpenedGoesWithTheChannel) {
    ChannelToPeer opened;
    opened.channel.reset();
    EXPECT_TRUE(SeesClose(opened.peer));

    KLoopback loopback;
    int peer = -1;
    auto socket = loopback.Connect(peer);
    { KSocketIpcChannel wrapping(socket.get()); }
    EXPECT_NE(socket->GetHandle(), -1);
    KPlainData<unsigned int> number(7);
    // The wrapping channel is gone, but the caller's socket must still be open. Its handle value
    // alone would not prove that, so a second channel sends a frame through it.
    KSocketIpcChannel again(socket.get());
    EXPECT_TRUE(again.Send(number));
    EXPECT_EQ(ReadBytes(peer, 8), (Bytes{4, 0, 0, 0, 7, 0, 0, 0}));
    close(peer);
}

TEST(KSocketIpcChannel, OpeningAClosedPortFailsInTheConstructor) {
    uint16_t freePort;
    {
        // Borrows a free port number from a listener and closes that listener again, so that
        // nothing listens there when the channel connects.
        KLoopback closedSoon;
        freePort = closedSoon.port;
    }
    EXPECT_THROW(KSocketIpcChannel("127.0.0.1", freePort), KSocketException);
}
