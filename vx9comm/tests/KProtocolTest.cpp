// The client-server payloads byte for byte, the fixed-size tables, the
// refusals of a null pointer for a block and of over-long fields, and the
// hello the server sends.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "vx9comm/KCommand.h"
#include "vx9comm/KEvent.h"
#include "vx9comm/KProtocol.h"
#include "vx9comm/KQuery.h"
#include "vx9comm/Ss7ReceivedMessage.h"

using Bytes = std::vector<uint8_t>;
using vx9comm::KCommand;
using vx9comm::KCommandParams;
using vx9comm::KEvent;

namespace {

Bytes Wire(rozozi::KSerializable& object) {
    rozozi::KBufferHolder holder;
    holder.Build(object);
    return {holder.GetData(), holder.GetData() + holder.GetSize()};
}

template <typename T>
T Read(const Bytes& bytes) {
    T object;
    rozozi::KBufferSerializer::Deserialize(object, bytes.data(), bytes.size());
    return object;
}

Bytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

Bytes Sequence(size_t n, uint8_t first = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(first + i);
    return b;
}

}  // namespace

TEST(KCommandParams, ABlockCommandSendsExactlyItsFixedSize) {
    // The caller's buffer is longer than the command's 40 bytes.
    const Bytes caller = Sequence(60, 1);
    KCommandParams params(15, caller.data(), 0);
    EXPECT_EQ(Wire(params), Cat({{0x01}, U32(40), Bytes(caller.begin(), caller.begin() + 40)}));
    const auto back = Read<KCommandParams>(Wire(params));
    ASSERT_TRUE(back.HasBlock());
    EXPECT_EQ(back.Size(), 40u);
    EXPECT_EQ(memcmp(back.Data(), caller.data(), 40), 0);
}

TEST(KCommandParams, TextCommandsSendTheirTextAndANullPointerAnEmptyOne) {
    KCommandParams none(1, nullptr, 0);  // CM_SEIZE
    EXPECT_EQ(Wire(none), (Bytes{0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    const char text[] = "dest_addr=\"4000\"";
    KCommandParams seize(1, text, 0);
    EXPECT_EQ(Wire(seize), Cat({{0x00}, U32(sizeof text), Bytes(text, text + sizeof text)}));
    const auto back = Read<KCommandParams>(Wire(seize));
    EXPECT_FALSE(back.HasBlock());
    EXPECT_EQ(back.Text(), text);
    // A receiver hands the text on with its NUL.
    EXPECT_EQ(back.Size(), sizeof text);
    EXPECT_STREQ(static_cast<const char*>(back.Data()), text);
}

TEST(KCommandParams, ANullPointerForABlockCommandIsRefusedBeforeAnythingIsSent) {
    try {
        KCommandParams refused(9, nullptr, 0);
        FAIL() << "built";
    } catch (const vx9comm::KProtocolError& e) {
        EXPECT_STREQ(e.what(), "Invalid data or size (9, (nil), 1)");
    }
    EXPECT_THROW(KCommandParams(0xF003, nullptr, 5), vx9comm::KProtocolError);
}

TEST(KCommandParams, FixedSizesOfEveryBlockCode) {
    struct Case {
        unsigned code;
        int size;
        unsigned fixed;
    };
    const Case cases[] = {
        {8, 0, 1},       {9, 0, 1},        {11, 0, 1},       {15, 0, 40},    {23, 0, 252},
        {30, 0, 64},     {43, 0, 264},     {96, 0, 12},      {115, 0, 12},   {125, 0, 1},
        {128, 0, 1},     {129, 0, 1},      {130, 0, 1},      {144, 0, 12},   {145, 0, 12},
        {209, 0, 1},     {210, 0, 1},      {1, 99, 0},       {4097, 3, 0},   {0xF003, 7, 7},
        {0xF00C, 5, 5},  {0xF00C, 0, 0},   {0xF00D, 9, 9},   {0xF001, 9, 0}, {16, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(KCommand::GetFixedSize(c.code, c.size), c.fixed) << c.code;
    const struct {
        unsigned code;
        unsigned fixed;
    } events[] = {{15, 40}, {19, 64}, {31, 264}, {42, 252}, {1, 0}, {4098, 0}};
    for (const auto& e : events)
        EXPECT_EQ(KEvent::GetFixedSize(e.code), e.fixed) << e.code;
    EXPECT_EQ(vx9comm::Ss7ReceivedMessage::GetFixedSize(0xF00D, 0), 0u);
    EXPECT_EQ(vx9comm::Ss7ReceivedMessage::GetFixedSize(0xF00D, 6), 6u);
    EXPECT_EQ(vx9comm::Ss7ReceivedMessage::GetFixedSize(0xF00C, 6), 0u);
}

TEST(KCommandParams, AnSs7CustomMessageIsABlockOfItsLengthOrTextForLengthZero) {
    const uint8_t message[] = {0x83, 0x01, 0x02, 0x03, 0x04, 0x00};
    KCommandParams five(0xF00C, message, 5);
    EXPECT_EQ(Wire(five), Cat({{0x01}, U32(5), Bytes(message, message + 5)}));
    const char text[] = "xy";
    KCommandParams none(0xF00C, text, 0);
    EXPECT_EQ(Wire(none), Cat({{0x00}, U32(3), {'x', 'y', 0}}));
}

TEST(KEvent, FieldsThenParametersBlockOrText) {
    KEvent sip;
    sip.objectType = 1;
    sip.addInfo = -2;
    sip.objectInfo = 7;
    const Bytes data = Sequence(300);
    sip.params.Build(42, data.data(), 0);  // EV_SIP_DATA
    EXPECT_EQ(Wire(sip), Cat({U32(1), U32(0xFFFFFFFE), U32(7), {0x01}, U32(252),
                              Bytes(data.begin(), data.begin() + 252)}));
    const KEvent back = Read<KEvent>(Wire(sip));
    EXPECT_EQ(back.objectType, 1);
    EXPECT_EQ(back.addInfo, -2);
    EXPECT_EQ(back.objectInfo, 7);
    EXPECT_EQ(back.params.Size(), 252u);

    KEvent api;
    api.objectType = -1;
    api.params.Build(4098, "pong=\"1\"", 0);
    const KEvent text = Read<KEvent>(Wire(api));
    EXPECT_EQ(text.objectType, -1);
    EXPECT_FALSE(text.params.HasBlock());
    EXPECT_EQ(text.params.Text(), "pong=\"1\"");
}

TEST(Ss7ReceivedMessage, ServiceIndicatorThenTheMessage) {
    vx9comm::Ss7ReceivedMessage message;
    message.serviceIndicator = 5;
    const uint8_t bytes[] = {9, 8, 7};
    message.message.Build(0xF00D, bytes, 3);
    EXPECT_EQ(Wire(message), Cat({{0x05, 0x01}, U32(3), {9, 8, 7}}));
    message.message.Build(0xF00D, "", 0);
    const auto empty = Read<vx9comm::Ss7ReceivedMessage>(Wire(message));
    EXPECT_EQ(empty.serviceIndicator, 5);
    EXPECT_FALSE(empty.message.HasBlock());
}

TEST(KQuery, TextThenAnswerSize) {
    vx9comm::KQuery query("link 0");
    EXPECT_EQ(Wire(query), Cat({U32(7), {'l', 'i', 'n', 'k', ' ', '0', 0}, U32(1024)}));
    const auto back = Read<vx9comm::KQuery>(Cat({U32(2), {'q', 0}, U32(100)}));
    EXPECT_EQ(back.query, "q");
    EXPECT_EQ(back.answerSize, 100u);
}

TEST(KParams, AReaderRefusesAnOverlongBlockOrText) {
    try {
        Read<KCommandParams>(Cat({{0x01}, U32(8097), Bytes(8097)}));
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Maximum buffer size of 8096 exceeded (8097)");
    }
    try {
        Read<KEvent>(Cat({U32(0), U32(0), U32(0), {0x00}, U32(2049), Bytes(2049, 'a')}));
        FAIL() << "read";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "cannot serialize string bigger than KMAX_STRING_SIZE(2048)");
    }
    // A sender does not check: an over-long text goes out as it is.
    const std::string text(3000, 'a');
    KCommandParams sent(1, text.c_str(), 0);
    EXPECT_EQ(Wire(sent).size(), 1u + 4u + 3001u);
    // Cut short: refused, never read past the bytes.
    EXPECT_THROW(Read<KCommandParams>(Cat({{0x01}, U32(40), Bytes(10)})), std::exception);
}

TEST(KProtocol, HelloCodesAndTheEnvelopeOfARequest) {
    comm::KHelloMsg hello = vx9comm::Hello();
    EXPECT_EQ(Wire(hello), Cat({{0x53, 0x39, 0x58, 0x56}, U32(3), U32(4), U32(5)}));
    EXPECT_EQ(vx9comm::WireCode(0x12345), 0x2345);
    EXPECT_EQ(vx9comm::WireCode(4097), 4097);
    EXPECT_STREQ(vx9comm::GetStringKApiCode(0xF005), "kacDeviceCount");
    EXPECT_STREQ(vx9comm::GetStringKApiCode(0xF00E), "UNKNOWN");

    const uint8_t info[40] = {1, 2, 3};
    comm::KEnvelope request(vx9comm::kmApi, 15, 4711, 100002, KCommandParams(15, info, 0));
    request.sync = true;
    request.packetId = 2;
    const Bytes wire = Wire(request);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 13),
              Cat({{0x02, 0x00, 0x85, 0x0F, 0x00}, U32(4711), U32(100002)}));
    const comm::KEnvelope back = Read<comm::KEnvelope>(wire);
    KCommandParams params;
    back.GetPayload(params);
    EXPECT_EQ(params.Size(), 40u);
    EXPECT_EQ(static_cast<const uint8_t*>(params.Data())[2], 3);
}
