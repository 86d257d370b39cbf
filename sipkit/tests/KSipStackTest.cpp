// Messages and buffers, the server threads and stack management.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <numeric>

#include "KRawSipPeer.h"
#include "KScriptedSipApplication.h"
#include "KSippHarness.h"
#include "sipkit/KSipRandom.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

// Checks message and buffer memory, random identifiers and a whole running stack: its startup, its
// configuration over loopback ports and the capture hook on its transport. Tests that count what
// is live finish with ExpectNothingLive, which wants messages, buffers, blocks and handles all
// back at zero. Where such a test runs a stack, the application lives in an inner block, because
// its destructor has to finish before the counts are read. Ports are read through LocalPort only
// after ConfigureLoopback has returned its result.
void ExpectNothingLive() {
    const KMemoryCounters live = MemoryCounters();
    EXPECT_EQ(live.messages, 0);
    EXPECT_EQ(live.buffers, 0);
    EXPECT_EQ(live.blocks, 0);
    EXPECT_EQ(LiveHandles(), 0);
}

TEST(KSipMessage, SegmentsIntoFullBuffersAndReassemblesByteForByte) {
    std::vector<uint8_t> block(100000);
    // The elements are bytes, so the count wraps after 255; one lost or doubled byte shifts what
    // follows and shows in the comparison.
    std::iota(block.begin(), block.end(), 0);
    buffer* chain = om_segment_into_buffers(block.data(), uint32_t(block.size()));
    std::vector<int> sizes;
    for (buffer* b = chain; b; b = b->next)
        sizes.push_back(b->data_size);
    // Each buffer is filled before the next is begun: 100000 = 3 * 32000 + 4000.
    EXPECT_EQ(sizes, (std::vector<int>{32000, 32000, 32000, 4000}));
    uint32_t size = 0;
    uint8_t* again = om_reassemble_buffers(chain, &size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(again, again + size), block);
    // Reassembly gives a block of its own and leaves the chain as it was, so the two are freed
    // separately: the block here, the chain through the message below.
    om_free_tmp_block(again);
    message* msg = alloc_msg();
    msg->p_buffer = chain;
    free_msg(msg);  // frees the chain with it
    ExpectNothingLive();
}

TEST(KSipMessage, PayloadStaysInlineUpTo255Bytes) {
    // Both sides of each limit: 255 is the last size held inline, 256 the first that needs a
    // buffer, and 32001 is one byte more than a full buffer holds.
    for (size_t size : {size_t(0), size_t(255), size_t(256), size_t(32001)}) {
        message* msg = alloc_msg();
        std::vector<uint8_t> data(size, 0x5A);
        ASSERT_TRUE(SetPayload(msg, data));
        EXPECT_EQ(msg->p_buffer != nullptr, size > 255) << size;
        EXPECT_EQ(ReadPayload(msg), data) << size;
        free_msg(msg);
    }
    ExpectNothingLive();
}

TEST(KSipMessageDeathTest, SecondFreeIsATrapThatAborts) {
    // The statement runs in a child process, so the abort does not end this program. The empty
    // pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
            message* msg = alloc_msg();
            free_msg(msg);
            free_msg(msg);
        },
        "");
}

TEST(KSipRandom, IdentifiersHaveTheirLengthsAndDiffer) {
    EXPECT_EQ(NewCallId().size(), 32u);
    EXPECT_EQ(NewTag().size(), 16u);
    EXPECT_EQ(NewBranch().rfind("z9hG4bK", 0), 0u);
    // The 7 characters of the z9hG4bK prefix and 16 more.
    EXPECT_EQ(NewBranch().size(), 23u);
    EXPECT_NE(NewCallId(), NewCallId());
}

TEST(KSipStack, FirstMessageIsTheConfigurationRequestOfStackManagement) {
    {
        KScriptedSipApplication app;
        ASSERT_TRUE(app.Started());
        const KEvent first = app.WaitFor(SM_SET_CONFIG_RQ);
        EXPECT_EQ(first.from, kEntitySm);
        // Read after the wait above, so that the list already holds the first message when front()
        // is called.
        EXPECT_EQ(app.Codes().front(), SM_SET_CONFIG_RQ);
    }
    ExpectNothingLive();
}

TEST(KSipStack, IpConfigurationOpensUdpAndTcpListener) {
    {
        KScriptedSipApplication app;
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
        const uint16_t udp = KScriptedSipApplication::LocalPort('U');
        const uint16_t tcp = KScriptedSipApplication::LocalPort('T');
        ASSERT_NE(udp, 0);
        ASSERT_NE(tcp, 0);
        // The TCP listener accepts.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(tcp);
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(fd);
        // The UDP port is taken: a second socket cannot bind it.
        const int other = socket(AF_INET, SOCK_DGRAM, 0);
        // Still the loopback address; only the port changes from the TCP one to the UDP one.
        to.sin_port = htons(udp);
        EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(other);
    }
    ExpectNothingLive();
}

// A reconfiguration closes its listeners and binds the same ports again at
// once: the I/O thread, which polls the old sockets, must have let go of
// them by then, every time.
TEST(KSipStack, ReconfigurationBindsTheSamePortsAgainEveryTime) {
    {
        KScriptedSipApplication app;
        // Fixed numbers, passed anew in each round, so that a round has to bind the very ports the
        // round before it still held.
        const uint16_t udp = KSipp::FreePort(SOCK_DGRAM), tcp = KSipp::FreePort(SOCK_STREAM);
        int done = 0;
        // Counted rather than asserted in the loop: each success adds 1, and a failure shows as a
        // total below 200.
        for (int n = 0; n < 200; ++n)
            done += app.ConfigureLoopback(udp, tcp) == kResultDone;
        EXPECT_EQ(done, 200);
        EXPECT_EQ(KScriptedSipApplication::LocalPort('U'), udp);
    }
    ExpectNothingLive();
}

TEST(KSipStack, PortInUseFailsTheConfiguration) {
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in `at` is 0, so the system picks a free one at bind; getsockname then writes it
    // back into `at`, in network byte order.
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&at), &length);
    {
        KScriptedSipApplication app;
        EXPECT_EQ(app.ConfigureLoopback(ntohs(at.sin_port)), kResultFailed);
        // The TCP port was not the one in use, yet it must not stay open when the UDP port fails.
        EXPECT_EQ(KScriptedSipApplication::LocalPort('T'), 0) << "nothing half-applied";
        // A block that asks for nothing is done; one that counts an entry
        // it does not hold is refused; neither is left waiting.
        for (uint8_t entity : {kEntitySsl, kEntityWebSocket}) {
            EXPECT_EQ(app.PushConfig(entity, {0, 0, 0, 0, 0, 0}), kResultDone);
            EXPECT_EQ(app.PushConfig(entity, {0, 0, 0, 0, 1, 0}), kResultFailed);
        }
    }
    // Closed only after the application has gone, so the port is in use through the whole
    // configuration.
    close(holder);
    ExpectNothingLive();
}

}  // namespace

TEST(KSipStack, SipAndSessionControlBlocksAreCheckedBeforeTheyAreDone) {
    KScriptedSipApplication app;
    ASSERT_TRUE(app.Started());
    KSipConfigEntry sip;
    sip.index = 1, sip.udpAccess = 131, sip.timerH = 32000;
    // The same entry twice: reading the second one back correctly shows that the decoder steps by
    // the full entry size.
    std::vector<uint8_t> sipBlock = EncodeSipConfig({sip, sip});
    std::vector<KSipConfigEntry> decoded;
    ASSERT_TRUE(DecodeSipConfig(sipBlock.data(), sipBlock.size(), decoded));
    ASSERT_EQ(decoded.size(), 2u);
    EXPECT_EQ(decoded[1].udpAccess, 131);
    EXPECT_EQ(decoded[1].timerH, 32000u);
    EXPECT_EQ(sipBlock.size(), kIpConfigHeader + 2 * kSipConfigEntrySize);
    EXPECT_EQ(app.PushConfig(kEntitySip, sipBlock), kResultDone);
    sipBlock.pop_back();  // the second entry cut short
    EXPECT_EQ(app.PushConfig(kEntitySip, sipBlock), kResultFailed);
    std::vector<uint8_t> sscBlock = EncodeSscConfig({{0, 1000}});
    EXPECT_EQ(app.PushConfig(kEntitySsc, sscBlock), kResultDone);
    EXPECT_EQ(app.PushConfig(kEntitySsc, {0, 0, 0, 0, 1}), kResultFailed);
}

namespace capture {

// Hook is a plain function with no object to keep state in, so the counts stand at namespace
// scope. They are atomic because the stack's threads may call it while the test runs.
std::atomic<int> sipOut{0};
std::atomic<int> consumed{0};

// Drops received datagrams that start with 0x01 (a STUN answer), as the
// gateway's hook does, and counts the SIP that leaves.
int Hook(char kind, message* msg) {
    if (msg->from == kEntitySip && msg->code == IP_UDP_DATA_RQ)
        ++sipOut;
    // Only received UDP data goes on to the check below; 0 lets the message continue on its way.
    if (kind != 'R' || msg->from != kEntityIp || msg->code != IP_UDP_DATA_IN)
        return 0;
    const std::vector<uint8_t> data = ReadPayload(msg);
    // The payload begins with an address record and the datagram follows it, so its first byte is
    // at index kAddressRecordSize. The size test comes first: an empty datagram leaves only the
    // record and has no such byte.
    if (data.size() > kAddressRecordSize && data[kAddressRecordSize] == 0x01) {
        ++consumed;
        return 1;
    }
    return 0;
}

TEST(KSipStack, CaptureHookSeesTheTransportAndMayConsumeAReceivedPacket) {
    // This case's own counts, also when the program runs it again.
    sipOut = 0;
    consumed = 0;
    KSipHooks hooks;
    hooks.capture = &Hook;
    {
        KScriptedSipApplication app(hooks);
        ASSERT_EQ(app.ConfigureLoopback(), kResultDone);
        app.SetScript([](const KEvent& e) {
            if (e.code == 227)
                KScriptedSipApplication::Send(e.ces, SSC_M_ID_OPTIONS_CO,
                                              [](ssc_handle* h) { KScriptedSipApplication::Status(h, 200); });
        });
        KRawPeer peer;
        const uint16_t kit = KScriptedSipApplication::LocalPort('U');
        // The length is given because the text holds zero bytes; without it the string would end
        // after the first two.
        peer.SendTo(kit, std::string("\x01\x01\x00\x00", 4));
        const std::string me = "127.0.0.1:" + std::to_string(peer.port);
        peer.SendTo(kit, "OPTIONS sip:x@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                             ";branch=z9hG4bKcap1\r\nFrom: <sip:a@" + me + ">;tag=1\r\nTo: <sip:x@127.0.0.1>\r\n"
                             "Call-ID: cap1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
        EXPECT_EQ(peer.Next().rfind("SIP/2.0 200 ", 0), 0u);
        // The session's end is awaited before the counts and the event list are compared, so that
        // the list is complete by then.
        EXPECT_EQ(app.WaitFor(SSC_CALL_CLOSED_IN, 4999).code, SSC_CALL_CLOSED_IN);
        EXPECT_EQ(consumed.load(), 1);
        EXPECT_EQ(sipOut.load(), 1);
        // The exact list shows that the consumed datagram caused no event: two for the
        // configuration, then the OPTIONS and its close.
        EXPECT_EQ(app.Codes(), (std::vector<int>{SM_SET_CONFIG_RQ, SM_SET_CONFIG_CO, 227, SSC_CALL_CLOSED_IN}));
    }
}

}  // namespace capture
