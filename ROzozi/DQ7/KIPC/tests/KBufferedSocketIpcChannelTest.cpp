/*
 * Exercises the buffered TCP channel against raw loopback peers and against an echo server. The
 * raw peers pin the exact bytes on the wire in both directions; the echo server shows that
 * buffered and plain channels understand each other's frames. The last test covers Terminate with
 * a record still buffered and a receiver still waiting.
 */
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/DQ7/Basics/KServerSocket.h"
#include "ROzozi/DQ7/Basics/KSocketException.h"
#include "ROzozi/DQ7/Basics/tests/KEventCounter.h"
#include "ROzozi/DQ7/Basics/tests/KLoopback.h"
#include "ROzozi/DQ7/KIPC/KBufferedSocketIpcChannel.h"
#include "ROzozi/DQ7/KIPC/KSocketIpcChannel.h"

using namespace rozozi;
using namespace rozozi::test;

namespace {

using Bytes = std::vector<uint8_t>;

// On the wire a record is four bytes of sequence, a four-byte text count that includes the closing
// zero, then the text: 8 bytes plus the text length plus 1.
struct Record : KSerializable {
    uint32_t sequence = 0;
    kstring text;
    void Serialize(KSerializer& s) override { s.Field(sequence) & text; }
};

KBufferedSocketOptions Prompt() {
    KBufferedSocketOptions options;
    options.flushSleep = 0;
    return options;
}

// Serves each connection through a buffered channel: every record comes back
// with its sequence number raised by one.
class EchoServer : public KServerSocket {
public:
    EchoServer() : KServerSocket(false) {}
    // Stop runs while this class is still whole, since serving threads call OnClientConnect and
    // touch done.
    ~EchoServer() override { Stop(); }
    void OnClientConnect(KClientSocket* client) override {
        {
            // The inner block destroys the channel before done is counted.
            KBufferedSocketIpcChannel channel(client, KBufferedSocketOptions());
            Record record;
            try {
                while (channel.Receive(record)) {
                    ++record.sequence;
                    // This channel runs on default options rather than Prompt, so the answer
                    // itself is marked urgent.
                    record.SetUrgent(true);
                    channel.Send(record);
                }
            } catch (const KSocketClosedException&) {
            }
        }
        done.Add();
    }
    KEventCounter done;
};

}  // namespace

TEST(KBufferedSocketIpcChannel, FramesLeaveByteForByteAndEmptyObjectsNotAtAll) {
    KLoopback loopback;
    KBufferedSocketIpcChannel channel("127.0.0.1", loopback.port, Prompt());
    const int peer = loopback.Accept();
    KEmptyData empty;
    Record record;
    // Four different bytes, so that a wrong byte order would show.
    record.sequence = 0x01020304;
    record.text = "hi";
    EXPECT_TRUE(channel.Send(empty));
    EXPECT_TRUE(channel.Send(record));
    // 15 bytes are the 4 of the count plus a body of 4 + 4 + 3. As the record comes first in the
    // stream, the empty object sent before it left no bytes, though its Send returned true.
    EXPECT_EQ(ReadBytes(peer, 15),
              (Bytes{11, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 3, 0, 0, 0, 'h', 'i', 0}));
    close(peer);
}

TEST(KBufferedSocketIpcChannel, ReceivesWithThePlainReceiver) {
    KLoopback loopback;
    KBufferedSocketIpcChannel channel("127.0.0.1", loopback.port, Prompt());
    const int peer = loopback.Accept();
    WriteBytes(peer, {11, 0, 0, 0, 9, 0, 0, 0, 3, 0, 0, 0, 'o', 'k', 0});
    Record record;
    EXPECT_TRUE(channel.Receive(record));
    EXPECT_EQ(record.sequence, 9u);
    EXPECT_EQ(record.text, "ok");
    close(peer);
}

TEST(KBufferedSocketIpcChannel, RecordsCrossBothChannelKinds) {
    EchoServer server;
    // Port 0 lets the system choose a free port, which GetPort then reports.
    server.Listen("127.0.0.1", 0, false);
    {
        // Both channels live in this block so that they close before the wait on done below.
        KSocketIpcChannel plain("127.0.0.1", server.GetPort());
        KBufferedSocketIpcChannel buffered("127.0.0.1", server.GetPort(), Prompt());
        for (KIpcChannel* channel :
             {static_cast<KIpcChannel*>(&plain), static_cast<KIpcChannel*>(&buffered)}) {
            for (uint32_t i = 0; i < 3; ++i) {
                Record out, in;
                out.sequence = i * 10;
                out.text = "call " + std::to_string(i);
                ASSERT_TRUE(channel->Send(out));
                ASSERT_TRUE(channel->Receive(in));
                // Sequences 0, 10 and 20 come back as 1, 11 and 21, so an answer left over from
                // another round would not match.
                EXPECT_EQ(in.sequence, i * 10 + 1);
                EXPECT_EQ(in.text, out.text);
            }
        }
    }
    // Both connections closed: each served thread saw the end.
    EXPECT_TRUE(server.done.AwaitAtLeast(2));
}

TEST(KBufferedSocketIpcChannel, TerminateFlushesAndReleasesTheReceiver) {
    KLoopback loopback;
    KBufferedSocketOptions slow;
    // A long flush interval, so that the bytes the peer reads are there because of Terminate and
    // not a routine flush.
    slow.flushSleep = 60000;
    KBufferedSocketIpcChannel channel("127.0.0.1", loopback.port, slow);
    const int peer = loopback.Accept();
    Record record;
    record.sequence = 5;
    // The peer never writes, so only Terminate can end this Receive, and it must answer false.
    auto waiting = std::async(std::launch::async, [&] {
        Record in;
        return channel.Receive(in);
    });
    EXPECT_TRUE(channel.Send(record));
    channel.Terminate();
    ASSERT_EQ(waiting.wait_for(std::chrono::milliseconds(kWaitMs)), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    // Empty text still carries its closing zero: a count of 1 and a body of 4 + 4 + 1 = 9, 13
    // bytes with the frame's count.
    EXPECT_EQ(ReadBytes(peer, 13), (Bytes{9, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 0}));
    close(peer);
}
