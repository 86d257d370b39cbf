// The debug descriptors of the kit's blocks: what the allocation hook is
// offered, which blocks the kit lists and when it unlists them, and the
// server id the hook can read in a stack thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <future>
#include <vector>

#include "sipkit/KSipCodes.h"
#include "sipkit/KSipMemDebug.h"
#include "sipkit/KSipStack.h"

using namespace sipkit;

namespace {

struct KOffered {
    uint32_t size;
    uint8_t type;
    void* block;
    int line;
};
std::vector<KOffered> offered;
int freesAnnounced = 0;

// Marks every block as described, the way an application with the debug
// option does.
void Describe(uint32_t size, uint8_t type, void* block, int line, const char*) {
    offered.push_back({size, type, block, line});
    KDebugDescriptor descriptor;
    descriptor.magic = kDebugMagic;
    descriptor.type = type;
    WriteDebugDescriptor(
        static_cast<uint8_t*>(block) + DebugDescriptorOffset(size - kDebugDescriptorSize),
        descriptor);
}
void Ignore(uint32_t, uint8_t, void*, int, const char*) {}
void CountFree() {
    ++freesAnnounced;
}

std::vector<const void*> Listed() {
    std::vector<const void*> blocks;
    ForEachDebugBlock([&](const void* block, const uint8_t*) { blocks.push_back(block); });
    return blocks;
}

class KSipMemDebugTest : public testing::Test {
protected:
    void SetUp() override {
        saved = Hooks();
        offered.clear();
        freesAnnounced = 0;
        ClearDebugBlocks();
    }
    void TearDown() override {
        InstallHooks(saved);
        ClearDebugBlocks();
    }
    void Use(void (*alloc)(uint32_t, uint8_t, void*, int, const char*)) {
        KSipHooks hooks = saved;
        hooks.memAllocDebug = alloc;
        hooks.memFreeDebug = &CountFree;
        InstallHooks(hooks);
    }
    KSipHooks saved;
};

TEST_F(KSipMemDebugTest, EveryKitBlockIsOfferedWithItsDescriptorAndListedOldestFirst) {
    Use(&Describe);
    message* msg = alloc_msg();
    const int line = __LINE__ - 1;
    buffer* buf = alloc_buffer();
    std::vector<uint8_t> data(40000, 1);
    buffer* chain = om_segment_into_buffers(data.data(), uint32_t(data.size()));
    uint32_t size = 0;
    uint8_t* block = om_reassemble_buffers(chain, &size);
    ASSERT_EQ(offered.size(), 5u);
    // The size counts the data and the descriptor; the line is the caller's.
    EXPECT_EQ(offered[0].size, sizeof(message) + kDebugDescriptorSize);
    EXPECT_EQ(offered[0].type, kBlockMessage);
    EXPECT_EQ(offered[0].block, msg);
    EXPECT_EQ(offered[0].line, line);
    EXPECT_EQ(offered[1].size, offsetof(buffer, area) + kBufferSize + kDebugDescriptorSize);
    EXPECT_EQ(offered[1].type, kBlockBuffer);
    EXPECT_EQ(offered[3].size,
              offsetof(buffer, area) + kBufferDataOffset + 8000 + kDebugDescriptorSize);
    EXPECT_EQ(offered[4].size, 40000 + kDebugDescriptorSize);
    EXPECT_EQ(offered[4].type, kBlockTemporary);
    EXPECT_EQ(Listed(), (std::vector<const void*>{msg, buf, chain, chain->next, block}));

    free_buffer(buf);
    EXPECT_EQ(Listed(), (std::vector<const void*>{msg, chain, chain->next, block}));
    EXPECT_EQ(freesAnnounced, 1);
    ClearDebugBlocks();  // the blocks live on unlisted and free as usual
    EXPECT_TRUE(Listed().empty());
    om_free_tmp_block(block);
    msg->p_buffer = chain;
    free_msg(msg);
    EXPECT_EQ(freesAnnounced, 5);
    EXPECT_EQ(MemoryCounters().messages, 0);
    EXPECT_EQ(MemoryCounters().buffers, 0);
}

TEST_F(KSipMemDebugTest, ABlockWhoseDescriptorWasNotFilledIsNotListed) {
    for (auto hook : {&Ignore, static_cast<decltype(&Ignore)>(nullptr)}) {
        Use(hook);
        message* msg = alloc_msg();
        uint32_t first;
        std::memcpy(&first,
                    reinterpret_cast<uint8_t*>(msg) + DebugDescriptorOffset(sizeof(message)),
                    sizeof first);
        EXPECT_EQ(first, 0u);  // the kit zeroes it before it asks the hook
        EXPECT_TRUE(Listed().empty());
        free_msg(msg);
    }
}

TEST(KSipMemDebugLayout, DescriptorsStartAtAnEvenOffsetAndKeepTheirFieldsAtAnyAlignment) {
    EXPECT_EQ(DebugDescriptorOffset(0), 0u);
    EXPECT_EQ(DebugDescriptorOffset(7), 8u);
    EXPECT_EQ(DebugDescriptorOffset(8), 8u);
    KDebugDescriptor d;
    d.magic = kDebugMagic;
    d.size = 0x01020304;
    d.type = 255;
    d.server = 113;
    d.time = 0x1122334455667788ull;
    d.line = 4321;
    std::memcpy(d.file, "abcdefghijklmnopqrstuvwxyz123", kDebugFileLength);
    uint8_t area[kDebugDescriptorSize + 1] = {};
    WriteDebugDescriptor(area + 1, d);  // odd address
    const KDebugDescriptor back = ReadDebugDescriptor(area + 1);
    EXPECT_EQ(back.magic, d.magic);
    EXPECT_EQ(back.size, d.size);
    EXPECT_EQ(back.type, d.type);
    EXPECT_EQ(back.server, d.server);
    EXPECT_EQ(back.time, d.time);
    EXPECT_EQ(back.line, d.line);
    EXPECT_STREQ(back.file, d.file);
}

std::promise<uint8_t> applicationServer;
int RecordServer(message* msg) {
    if (msg->code == SM_SET_CONFIG_RQ)
        applicationServer.set_value(CurrentServerId());
    free_msg(msg);
    return 2;
}

TEST(KSipMemDebugServer, TheServerIdIsThatOfTheCallingStackThread) {
    EXPECT_EQ(CurrentServerId(), kNoServerId);
    applicationServer = std::promise<uint8_t>();
    std::future<uint8_t> server = applicationServer.get_future();
    KStackConfig config;
    config.application = &RecordServer;
    ASSERT_EQ(netbricks_init(config), 0);
    ASSERT_EQ(server.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(server.get(), kNoServerId + 4);  // SERV4 runs the application
    netbricks_shutdown();
}

}  // namespace
