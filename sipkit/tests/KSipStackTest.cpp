// Messages and buffers, the server threads and stack management.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <numeric>

#include "KScriptedSipApplication.h"
#include "sipkit/KSipRandom.h"

using namespace sipkit;
using namespace sipkit::test;

namespace {

void ExpectNothingLive() {
    const KMemoryCounters live = MemoryCounters();
    EXPECT_EQ(live.messages, 0);
    EXPECT_EQ(live.buffers, 0);
    EXPECT_EQ(live.blocks, 0);
    EXPECT_EQ(LiveHandles(), 0);
}

TEST(KSipMessage, SegmentsIntoFullBuffersAndReassemblesByteForByte) {
    std::vector<uint8_t> block(100000);
    std::iota(block.begin(), block.end(), 0);
    buffer* chain = om_segment_into_buffers(block.data(), uint32_t(block.size()));
    std::vector<int> sizes;
    for (buffer* b = chain; b; b = b->next)
        sizes.push_back(b->data_size);
    EXPECT_EQ(sizes, (std::vector<int>{32000, 32000, 32000, 4000}));
    uint32_t size = 0;
    uint8_t* again = om_reassemble_buffers(chain, &size);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(again, again + size), block);
    om_free_tmp_block(again);
    message* msg = alloc_msg();
    msg->p_buffer = chain;
    free_msg(msg);  // frees the chain with it
    ExpectNothingLive();
}

TEST(KSipMessage, PayloadStaysInlineUpTo255Bytes) {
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
    EXPECT_EQ(NewBranch().size(), 23u);
    EXPECT_NE(NewCallId(), NewCallId());
}

TEST(KSipStack, FirstMessageIsTheConfigurationRequestOfStackManagement) {
    {
        KScriptedSipApplication app;
        ASSERT_TRUE(app.Started());
        const KEvent first = app.WaitFor(SM_SET_CONFIG_RQ);
        EXPECT_EQ(first.from, kEntitySm);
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
        to.sin_port = htons(udp);
        EXPECT_NE(bind(other, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        close(other);
    }
    ExpectNothingLive();
}

TEST(KSipStack, PortInUseFailsTheConfiguration) {
    const int holder = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    getsockname(holder, reinterpret_cast<sockaddr*>(&at), &length);
    {
        KScriptedSipApplication app;
        EXPECT_EQ(app.ConfigureLoopback(ntohs(at.sin_port)), kResultFailed);
        EXPECT_EQ(KScriptedSipApplication::LocalPort('T'), 0) << "nothing half-applied";
        // An entity that the kit does not have is refused, not left waiting.
        EXPECT_EQ(app.PushConfig(kEntitySsl, {0, 0, 0, 0, 0, 0}), kResultFailed);
    }
    close(holder);
    ExpectNothingLive();
}

}  // namespace
