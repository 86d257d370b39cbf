#include <gtest/gtest.h>

#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KCommChannel.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/KHex.h"

using comm::KCommChannel;
using comm::KEnvelope;
using comm::KHelloMsg;
using rozozi::KBufferHolder;

namespace {

std::vector<uint8_t> Bytes(rozozi::KSerializable& object) {
    KBufferHolder holder;
    holder.Build(object);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

KEnvelope Read(const std::vector<uint8_t>& bytes) {
    KEnvelope envelope;
    rozozi::KBufferSerializer::Deserialize(envelope, bytes.data(), bytes.size());
    return envelope;
}

}  // namespace

TEST(KEnvelope, SyncEnvelopeIsItsSeventeenBytes) {
    KEnvelope envelope(5, 2, 7, 9);
    envelope.packetId = 300;
    envelope.sync = true;
    EXPECT_EQ(Bytes(envelope),
              (std::vector<uint8_t>{0x2C, 0x01, 0x85, 0x02, 0x00, 0x07, 0x00, 0x00, 0x00, 0x09,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
    // Writing a sync envelope marks it urgent, so a buffered sender flushes it.
    EXPECT_TRUE(envelope.IsUrgent());
}

TEST(KEnvelope, PayloadFollowsItsSizeAndReadsBack) {
    rozozi::kstring body("ab");
    KEnvelope envelope(9, 0x1234, 0xFFFFFFFF, 3, body);
    envelope.packetId = 0xBEEF;
    const auto bytes = Bytes(envelope);
    const std::vector<uint8_t> expected{0xEF, 0xBE, 0x09, 0x34, 0x12, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0x03, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                                        0x00, 0x03, 0x00, 0x00, 0x00, 'a',  'b',  0x00};
    EXPECT_EQ(bytes, expected);
    KEnvelope back = Read(bytes);
    EXPECT_EQ(back.packetId, 0xBEEF);
    EXPECT_EQ(back.module, 9);
    EXPECT_FALSE(back.sync);
    EXPECT_EQ(back.code, 0x1234);
    EXPECT_EQ(back.group, 0xFFFFFFFFu);
    rozozi::kstring text;
    back.GetPayload(text);
    EXPECT_EQ(text, "ab");
    EXPECT_STREQ(back.GetDescription(), "ENV(p48879,m9,c4660,g-1,i3 sz=7)");
}

TEST(KEnvelope, ModuleByteCarriesTheSyncBit) {
    struct Case {
        uint8_t byte;
        uint8_t module;
        bool sync;
    } cases[] = {{0x81, 1, true}, {0x01, 1, false}, {0xFF, 127, true}, {0x7F, 127, false}};
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(17, 0);
        bytes[2] = c.byte;
        KEnvelope e = Read(bytes);
        EXPECT_EQ(e.module, c.module) << int(c.byte);
        EXPECT_EQ(e.sync, c.sync) << int(c.byte);
    }
}

TEST(KEnvelope, PayloadLongerThanTheLimitIsRefused) {
    std::vector<uint8_t> bytes(17, 0);
    const uint32_t size = KBufferHolder::MaxSize + 1;
    for (int i = 0; i < 4; ++i)
        bytes[13 + i] = uint8_t(size >> (8 * i));
    bytes.resize(17 + size);
    EXPECT_THROW(Read(bytes), std::exception);
    // The largest payload passes.
    const uint32_t largest = KBufferHolder::MaxSize;
    for (int i = 0; i < 4; ++i)
        bytes[13 + i] = uint8_t(largest >> (8 * i));
    bytes.resize(17 + largest);
    EXPECT_EQ(Read(bytes).payload.GetSize(), largest);
}

TEST(KEnvelope, PacketIdsCountUpAndWrap) {
    KEnvelope::_PacketIdSeed = 65534;
    KEnvelope a, b, c;
    EXPECT_EQ(a.packetId, 65535);
    EXPECT_EQ(b.packetId, 0);
    EXPECT_EQ(c.packetId, 1);
    KEnvelope copy(a);
    EXPECT_EQ(copy.packetId, 65535);
}

TEST(KHelloMsg, IsFourWordsWithTheServiceLettersReversed) {
    KHelloMsg hello(KHelloMsg::VX9Server, 3, 4, 5);
    EXPECT_EQ(Bytes(hello), (std::vector<uint8_t>{0x53, 0x39, 0x58, 0x56, 0x03, 0x00, 0x00, 0x00,
                                                  0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}));
}

TEST(KHelloMsg, ServiceIdsAndTheirNames) {
    struct Case {
        KHelloMsg::KServiceId id;
        uint32_t value;
        const char* name;
    } cases[] = {{KHelloMsg::VX9, 0x56583920, "VX9"},
                 {KHelloMsg::VX9Server, 0x56583953, "VX9 Server"},
                 {KHelloMsg::MediaServer, 0x4D454453, "QMX Server"},
                 {KHelloMsg::VoipMediaHandler, 0x564F4D44, "VoIP Media Handler"},
                 {0x41424344, 0x41424344, "unknown"}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.id, c.value);
        EXPECT_STREQ(KHelloMsg::ServiceName(c.id), c.name);
    }
}

// ---- Message names and trace lines ---------------------------------------------

class KEnvelopeTrace : public ::testing::Test {
protected:
    void SetUp() override {
        // The first channel registers the protocol's own names.
        KCommChannel channel(logger);
        channel.SignTermination();
        registered = KCommChannel::VerboseStrings();
        longest = KCommChannel::MaxMessageNameLength();
    }
    // The names of the process are as the case found them: a module a case
    // registers would be registered already when the case runs again.
    void TearDown() override {
        KCommChannel::VerboseStrings() = registered;
        KCommChannel::MaxMessageNameLength() = longest;
    }
    std::map<unsigned int, comm::KMessageIdStrings> registered;
    unsigned int longest = 0;
    KLogger logger{klsDQ7, -1, "TRACE"};
};

TEST_F(KEnvelopeTrace, CommNamesAreRegisteredOnceAndKeepTheirFirstTables) {
    EXPECT_TRUE(KCommChannel::AreMessageStringsRegistered(1));
    const comm::Msg_t other[] = {{3, "OTHER"}};
    EXPECT_FALSE(KCommChannel::RegisterMessageStrings(1, "XX", 1, other, 1, other));
    EXPECT_STREQ(KCommChannel::VerboseStrings()[1].commands[3], "SYNC_RESPONSE");
    EXPECT_EQ(KCommChannel::MaxMessageNameLength(), 14u);
    KCommChannel second(logger);
    second.SignTermination();
    EXPECT_EQ(KCommChannel::VerboseStrings().size(), 1u);
}

TEST_F(KEnvelopeTrace, LinesNameModuleAndCodeOrTheirNumbers) {
    const comm::Msg_t commands[] = {{1, "PLAY"}, {1, "SECOND"}};
    const comm::Msg_t events[] = {{2, "PLAYED"}};
    ASSERT_TRUE(KCommChannel::RegisterMessageStrings(20, "MEDIA ", 2, commands, 1, events));
    struct Case {
        bool transmit;
        uint8_t module;
        uint16_t code;
        const char* line;
    } cases[] = {
        {true, 1, 10, "TX> P00042|COMM  : KEEP_ALIVE     g0 i007 ( 0) "},
        {false, 1, 4, "RX< P00042|COMM  : REMOTE_ID      g0 i007 ( 0) "},
        {true, 20, 1, "TX> P00042|MEDIA : PLAY           g0 i007 ( 0) "},
        {false, 20, 1, "RX< P00042|MEDIA : MSG_01         g0 i007 ( 0) "},
        {false, 20, 2, "RX< P00042|MEDIA : PLAYED         g0 i007 ( 0) "},
        {true, 9, 3, "TX> P00042|MOD_09: MSG_03         g0 i007 ( 0) "},
    };
    for (const auto& c : cases) {
        KEnvelope e(c.module, c.code, 0, 7);
        e.packetId = 42;
        EXPECT_EQ(KCommChannel::Verbose(c.transmit, e), c.line);
    }
}

TEST_F(KEnvelopeTrace, PayloadIsShownInHexWithSecretValuesMasked) {
    const std::vector<uint8_t> raw{0x01, 0xAB};
    KBufferHolder bytes;
    bytes.Assign(raw.data(), 2);
    KEnvelope plain(9, 1, 0xFFFFFFFF, 0);
    plain.packetId = 7;
    plain.payload = bytes;
    EXPECT_EQ(KCommChannel::Verbose(true, plain),
              "TX> P00007|MOD_09: MSG_01         g-1 i000 ( 2) 01AB");

    rozozi::kstring params("user=bob password=s3cret realm=x");
    KEnvelope secret(9, 1, 0, 0, params);
    const rozozi::kstring line = KCommChannel::Verbose(true, secret);
    const rozozi::kstring clear("s3cret");
    const rozozi::kstring masked("user=bob password=*** realm=x");
    EXPECT_EQ(line.find(rozozi::DataToHex(clear.data(), unsigned(clear.size()), "")),
              std::string::npos);
    EXPECT_NE(line.find(rozozi::DataToHex(masked.data(), unsigned(masked.size()), "")),
              std::string::npos);
    EXPECT_NE(line.find("(37) "), std::string::npos) << line;
}
