/*
 * Checks the packed form of parameters and event bodies, and how the API's senders and the
 * server's handler use them. The message tests build a body into a buffer and compare bytes. The
 * sender tests register recording sessions, call the API and inspect the envelopes those sessions
 * kept, while the handler test reads its answers from the peer end of a channel.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ROzozi/tests/KCommTestSupport.h"
#include "VX9/VX9Remote/KVX9RApi.h"
#include "VX9/VX9Remote/KVX9RMessages.h"
#include "VX9/VX9Remote/KVX9RSessions.h"
#include "KVX9RTestSupport.h"

using comm::KEnvelope;
using rozozi::kstring;
using namespace vx9rcomm;
using namespace vx9remote;
using namespace rozozi::test;

namespace {
using vx9remote::test::KRecordingSession;
class KVX9RClientSenders : public vx9remote::test::KClientSessionsFixture {};

// Returns a copy, so the bytes stay valid when the holder is built again.
std::vector<uint8_t> Bytes(const rozozi::KBufferHolder& holder) {
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

}  // namespace

TEST(KVX9RMessages, ParamsCarryABinaryBlockOrATextWithItsLength) {
    KParams<KCommand> params;
    uint8_t info[40];
    for (int i = 0; i < 40; ++i)
        info[i] = static_cast<uint8_t>(i);
    // The size comes from the code, 40 for command 15, and a nonzero size is what selects the
    // binary form.
    FillParams(params, 15, KCommand::GetFixedSize(15, 0), info);
    rozozi::KBufferHolder wire;
    wire.Build(params);
    auto bytes = Bytes(wire);
    // One flag byte, a four-byte length and the block make 45 bytes.
    ASSERT_EQ(bytes.size(), 1u + 4u + 40u);
    EXPECT_EQ(bytes[0], 1);
    // The length 40 is little-endian, low byte first.
    EXPECT_EQ((std::vector<uint8_t>(bytes.begin() + 1, bytes.begin() + 5)),
              (std::vector<uint8_t>{40, 0, 0, 0}));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 5, info, 40));

    KParams<KCommand> text;
    // With size 0 a null pointer is allowed and stands for the empty text.
    FillParams(text, 0, 0, nullptr);
    wire.Build(text);
    // The text's length counts its terminating NUL, so an empty text is flag 0, length 1 and one
    // zero byte.
    EXPECT_EQ(Bytes(wire), (std::vector<uint8_t>{0, 1, 0, 0, 0, 0}));

    KParams<KCommand> missing;
    EXPECT_THROW(FillParams(missing, 15, 40, nullptr), KCommError);
}

TEST(KVX9RMessages, FixedSizesFollowTheCodeAlone) {
    struct Case {
        bool command;
        unsigned code;
        unsigned size;
    };
    for (Case c : {Case{true, 8, 1}, Case{true, 210, 1}, Case{true, 96, 12}, Case{true, 15, 40},
                   Case{true, 30, 64}, Case{true, 23, 252}, Case{true, 13, 0}, Case{false, 15, 40},
                   Case{false, 19, 64}, Case{false, 42, 252}, Case{false, 14, 0}}) {
        // The second argument, 7, has no influence on a command's size.
        const unsigned got =
            c.command ? KCommand::GetFixedSize(c.code, 7) : KEvent::GetFixedSize(c.code);
        EXPECT_EQ(got, c.size) << (c.command ? "command " : "event ") << c.code;
    }
}

TEST(KVX9RMessages, ReceivedParamsAreTheCodesFormOrRefused) {
    uint8_t info[40] = {7};
    struct Case {
        unsigned fixedSize;
        uint8_t binary;
        uint32_t blockSize;  // of a binary body
        const char* text;    // of a text body
        bool accepted;
    } cases[] = {
        {0, 0, 0, "a=\"b\"", true},
        {0, 0, 0, "", true},
        {0, 1, 3, nullptr, false},   // a block read as text runs past it
        {0, 1, 0, nullptr, false},
        {40, 1, 40, nullptr, true},
        {40, 1, 39, nullptr, false},  // read as 40 bytes
        {40, 1, 41, nullptr, false},
        {1, 0, 0, "x", false},        // no block at all
    };
    for (const Case& c : cases) {
        // The fields are set directly because FillParams would not produce the mismatched forms
        // that have to be refused.
        KParams<KCommand> params;
        params.binary = c.binary;
        if (c.binary)
            params.block.Assign(info, c.blockSize);
        else
            params.text = c.text;
        const std::string which = std::to_string(c.fixedSize) + "/" + std::to_string(c.binary) +
                                  "/" + std::to_string(c.blockSize);
        if (!c.accepted) {
            // 99 only appears in the exception's message; the decision rests on the fixed size and
            // the form of the body.
            EXPECT_THROW(ReceivedParams(params, 99, c.fixedSize), KCommError) << which;
            continue;
        }
        const void* got = ReceivedParams(params, 99, c.fixedSize);
        if (c.binary) {
            // The same address means that the block is handed on without a copy, so the result is
            // valid only as long as params keeps it.
            EXPECT_EQ(got, params.block.GetData()) << which;
        } else {
            EXPECT_STREQ(static_cast<const char*>(got), c.text) << which;
        }
    }
}

TEST(KVX9RMessages, EventBodyIsPackedInOrder) {
    KEvent event;
    event.objectType = 1;
    event.addInfo = 0x10;
    event.objectInfo = 2;
    FillParams(event.params, 1, 0, "a=\"b\"");
    rozozi::KBufferHolder wire;
    wire.Build(event);
    // Three four-byte fields take 12 bytes, then come flag 0, length 6 (five characters and the
    // NUL) and the text: 23 bytes in all.
    const std::vector<uint8_t> expected{1, 0, 0, 0, 0x10, 0,   0,   0,   2,   0,   0, 0,
                                        0, 6, 0, 0, 0,    'a', '=', '"', 'b', '"', 0};
    EXPECT_EQ(Bytes(wire), expected);
    KEvent back;
    rozozi::KBufferSerializer::Deserialize(back, wire);
    EXPECT_EQ(back.params.text, "a=\"b\"");
    EXPECT_EQ(back.objectInfo, 2u);
}

TEST_F(KVX9RClientSenders, CommandsTravelOnTheSessionOfTheChannelsLink) {
    auto link0 = Add(7, 0, "10.0.0.1");
    auto link1 = Add(7, 1, "10.0.0.1");
    uint8_t info[40] = {};
    struct Case {
        int channel;
        KRecordingSession* session;
    };
    // Channel 29 is the last of link 0 and 30 the first of link 1. Channel -1 also takes link 1,
    // because LinkOfChannel compares it as an unsigned number, far above 29.
    for (Case c : {Case{29, link0.get()}, Case{30, link1.get()}, Case{-1, link1.get()}}) {
        VX9_COMMAND command{c.channel, 15, info};
        ASSERT_EQ(api::vx9rSendCommand(7, &command), 0) << c.channel;
        // Guards the call of back(), which needs a non-empty list.
        ASSERT_FALSE(c.session->sent.empty());
        const KEnvelope& sent = c.session->sent.back();
        EXPECT_EQ(sent.module, 6);
        EXPECT_EQ(sent.code, 15);
        EXPECT_EQ(sent.group, 7u);
        // Channel -1 crosses as 0xFFFFFFFF.
        EXPECT_EQ(sent.id, static_cast<uint32_t>(c.channel));
        EXPECT_EQ(sent.payload.GetSize(), 1u + 4u + 40u);
    }
    // Code 15 needs its 40 bytes, so a null pointer gives 13 and nothing reaches the session.
    VX9_COMMAND nullParams{1, 15, nullptr};
    const size_t before = link0->sent.size();
    EXPECT_EQ(api::vx9rSendCommand(7, &nullParams), 13);
    EXPECT_EQ(link0->sent.size(), before);
    // Code 13 takes text and may have null parameters, so the 14 can only come from device 8
    // having no session.
    VX9_COMMAND other{1, 13, nullptr};
    EXPECT_EQ(api::vx9rSendCommand(8, &other), 14);
}

TEST_F(KVX9RClientSenders, DownSessionGetsNothing) {
    auto down = Add(3, 0, "10.0.0.1", false);
    // A registered session that is down gives the same 14 as a missing one.
    EXPECT_EQ(api::vx9rLinkActivate(3, 0), 14);
    EXPECT_EQ(api::vx9rEnableLink(3, 0, ksigISUP), 14);
    EXPECT_TRUE(down->sent.empty());
}

TEST_F(KVX9RClientSenders, QueryAsksEachServerOnceAndCollectsInOrder) {
    // a0 and a1 share the address A and count as one server, so only a0, the first added, is
    // asked.
    auto a0 = Add(1, 0, "A");
    auto a1 = Add(1, 1, "A");
    auto b = Add(2, 0, "B");
    a0->answerText = "alpha";
    b->answerText = "beta";
    b->answerCode = 1;
    char answer[64] = "untouched";
    EXPECT_EQ(api::vx9rQueryInformation("links", answer, sizeof answer), 0);
    // A server that answers with a nonzero code keeps its place and address in the list, but its
    // text "beta" is left out.
    EXPECT_STREQ(answer, "[A] alpha; [B] ; ");
    EXPECT_EQ(a0->sent.size(), 1u);
    EXPECT_TRUE(a1->sent.empty());
    KQuery body;
    a0->sent[0].GetPayload(body);
    EXPECT_EQ(body.query, "links");
    // The size asked of the server is the default, not the caller's 64 bytes.
    EXPECT_EQ(body.size, 1024u);

    char small[8] = "keep";
    // The joined answer needs 17 characters and the NUL, so 8 bytes are too few: the result is 1
    // and the buffer keeps its content.
    EXPECT_EQ(api::vx9rQueryInformation("links", small, sizeof small), 1);
    EXPECT_STREQ(small, "keep");
}

TEST(KVX9RQuery, NoConnectedServerGives15AndAnEmptyAnswer) {
    char answer[16] = "x";
    EXPECT_EQ(api::vx9rQueryInformation(nullptr, answer, sizeof answer), 15);
    // Unlike a buffer that is too small, which is left alone, this one is emptied.
    EXPECT_STREQ(answer, "");
}

// The server's handler answers on the session's own channel.
TEST(KVX9RServerHandler, RefusedRequestsGetTheirFailureAnswers) {
    struct Case {
        uint16_t code;
        uint32_t querySize;
        uint32_t expectedCode;
    };
    KChannelEnd end;
    api::KServerHandler handler;
    // A configure request without a body and an unknown function code both give 11; a query gives
    // 1 when its answer size is zero or too large.
    for (Case c : {Case{RF_CONFIGURE, 0, 11}, Case{0xF0FF, 0, 11}, Case{RF_QUERY_INFORMATION, 0, 1},
                   Case{RF_QUERY_INFORMATION, 8097, 1}}) {
        KQuery query;
        query.size = c.querySize;
        KEnvelope request = c.code == RF_QUERY_INFORMATION ? KEnvelope(6, c.code, 0, 0, query)
                                                           : KEnvelope(6, c.code, 1, 0);
        request.sync = true;
        handler.HandleMessages(request, end.channel, "127.0.0.1");
        KEnvelope answer;
        ASSERT_TRUE(ReadEnvelope(end.peer, answer)) << c.code;
        EXPECT_TRUE(answer.IsComm(comm::kcmSyncFail)) << c.code;
        // In a failure answer the envelope's group field carries the result code.
        EXPECT_EQ(answer.group, c.expectedCode) << c.code;
    }
}
