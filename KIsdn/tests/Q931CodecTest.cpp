// The Q.931 element codec, byte for byte, without the stack running.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KIsdn/Q931/Q931RxMsg.h"
#include "KIsdn/Q931/Q931TxMsg.h"

namespace {
using Bytes = std::vector<uint8_t>;

// A SETUP carrying the given elements.
Bytes Msg(const Bytes& elements) {
    Bytes m = {0x08, 0x02, 0x00, 0x01, 0x05};
    m.insert(m.end(), elements.begin(), elements.end());
    return m;
}

template <typename Holder>
int Decode(const Bytes& m, const Q931IeDecoder<Holder>& row, Holder& holder) {
    return Q931RxMsg_get(m.data(), static_cast<uint32_t>(m.size()), row, holder);
}

Bytes Built(const Q931TxMsg& tx) {
    return Bytes(tx.Data(), tx.Data() + tx.Length());
}
// The elements a message builder wrote, after the header.
template <typename Put>
Bytes Encoded(Put put, Q931TxMsg::Context context = {}) {
    Q931TxMsg tx(0, 0x8001, Q931MsgType::Setup, -1, context);
    put(tx);
    Bytes all = Built(tx);
    return Bytes(all.begin() + 5, all.end());
}

Bytes Digits(size_t n) {
    Bytes d;
    for (size_t i = 0; i < n; ++i)
        d.push_back(static_cast<uint8_t>('0' + i % 10));
    return d;
}
}  // namespace

TEST(Q931Codec, HeaderCarriesDiscriminatorReferenceAndType) {
    Q931TxMsg tx(0, 0x8005, Q931MsgType::ReleaseComplete, 7, {});
    EXPECT_EQ(Built(tx), (Bytes{0x08, 0x02, 0x80, 0x05, 0x5A}));
    EXPECT_EQ(tx.CallId(), 7);
}

TEST(Q931Codec, CalledNumberOfTwentyOneDigitsDecodesAndTwentyTwoAreRefused) {
    Bytes ie21 = {0x70, 22, 0x81};
    Bytes d21 = Digits(21);
    ie21.insert(ie21.end(), d21.begin(), d21.end());
    Q931CalledPartyNumber number;
    EXPECT_EQ(Decode(Msg(ie21), kQ931CalledNumber, number), kIeDecoded);
    EXPECT_EQ(std::string(number.digits), std::string(d21.begin(), d21.end()));
    EXPECT_EQ(number.typeAndPlan, 0x01);

    Bytes ie22 = {0x70, 23, 0xA1};
    Bytes d22 = Digits(22);
    ie22.insert(ie22.end(), d22.begin(), d22.end());
    Q931CalledPartyNumber refused;
    EXPECT_EQ(Decode(Msg(ie22), kQ931CalledNumber, refused), kIeRefused);
    EXPECT_STREQ(refused.digits, "");
    EXPECT_EQ(refused.typeAndPlan, 0x21);  // kept for the indication
}

TEST(Q931Codec, CallingNumberPresentationIsOptionalBothWays) {
    Q931CallingPartyNumber plain;
    ASSERT_EQ(Decode(Msg({0x6C, 0x04, 0xA1, '1', '2', '3'}), kQ931CallingNumber, plain),
              kIeDecoded);
    EXPECT_EQ(plain.presentation, -1);
    EXPECT_EQ(plain.screening, -1);
    EXPECT_STREQ(plain.digits, "123");
    EXPECT_EQ(Encoded([&](Q931TxMsg& tx) { tx.PutCallingNumber(plain); }),
              (Bytes{0x6C, 0x04, 0xA1, '1', '2', '3'}));

    Q931CallingPartyNumber restricted;
    ASSERT_EQ(Decode(Msg({0x6C, 0x04, 0x21, 0xA3, '4', '5'}), kQ931CallingNumber, restricted),
              kIeDecoded);
    EXPECT_EQ(restricted.presentation, 1);
    EXPECT_EQ(restricted.screening, 3);
    EXPECT_STREQ(restricted.digits, "45");
    EXPECT_EQ(Encoded([&](Q931TxMsg& tx) { tx.PutCallingNumber(restricted); }),
              (Bytes{0x6C, 0x04, 0x21, 0xA3, '4', '5'}));

    Q931CallingPartyNumber truncated;
    EXPECT_EQ(Decode(Msg({0x6C, 0x01, 0x21}), kQ931CallingNumber, truncated), kIeRefused);
}

TEST(Q931Codec, ChannelIdentificationDecoding) {
    struct Case {
        const char* name;
        Bytes contents;
        int result;
        uint8_t kind;
        uint8_t channel;
        Bytes channels;
        uint8_t exclusive;
    };
    const Case cases[] = {
        {"one channel exclusive", {0xA9, 0x83, 0x81}, kIeDecoded, 0, 1, {}, 1},
        {"one channel preferred", {0xA1, 0x83, 0x9F}, kIeDecoded, 0, 31, {}, 0},
        // A list is read with the extension bit on every number or on the
        // last only (Q.931 4.5.13), as peers send either.
        {"list, bit 8 on every number",
         {0xA9, 0x83, 0x81, 0x82, 0x85},
         kIeDecoded,
         2,
         1,
         {1, 2, 5},
         1},
        {"list, bit 8 on the last", {0xA9, 0x83, 0x01, 0x02, 0x85}, kIeDecoded, 2, 1, {1, 2, 5}, 1},
        {"slot map", {0xA9, 0x93, 0x80, 0x00, 0x00, 0x06}, kIeDecoded, 1, 255, {1, 2, 31}, 1},
        {"interface identifier", {0xE9, 0x83, 0x81}, kIeRefused, 0, 255, {}, 1},
        {"D channel", {0xAD, 0x83, 0x81}, kIeRefused, 0, 255, {}, 1},
        {"any channel", {0xA3}, kIeAbsent, 0, 0, {}, 0},
        {"no octet 3.2", {0xA9}, kIeRefused, 0, 255, {}, 1},
        {"national coding", {0xA9, 0xC3, 0x81}, kIeRefused, 0, 255, {}, 1},
        {"H0 units", {0xA9, 0x86, 0x81}, kIeRefused, 0, 255, {}, 1},
        {"octet 3.2 alone", {0xA9, 0x83}, kIeRefused, 0, 255, {}, 1},
    };
    for (const Case& c : cases) {
        Bytes ie = {0x18, static_cast<uint8_t>(c.contents.size())};
        ie.insert(ie.end(), c.contents.begin(), c.contents.end());
        Q931ChannelId id;
        EXPECT_EQ(Decode(Msg(ie), kQ931ChannelIdentification, id), c.result) << c.name;
        EXPECT_EQ(id.kind, c.kind) << c.name;
        EXPECT_EQ(id.channel, c.channel) << c.name;
        EXPECT_EQ(id.channels, c.channels) << c.name;
        EXPECT_EQ(id.exclusive, c.exclusive) << c.name;
    }
}

TEST(Q931Codec, ChannelIdentificationEncoding) {
    auto make = [](uint8_t kind, uint8_t channel, Bytes channels, uint8_t exclusive) {
        Q931ChannelId id;
        id.kind = kind;
        id.channel = channel;
        id.channels = std::move(channels);
        id.exclusive = exclusive;
        return id;
    };
    struct Case {
        const char* name;
        Q931ChannelId id;
        bool t1;
        Bytes expected;
    };
    const Case cases[] = {
        {"any", make(0, 0, {}, 0), false, {0x18, 0x01, 0xA3}},
        {"one exclusive", make(0, 17, {}, 1), false, {0x18, 0x03, 0xA9, 0x83, 0x91}},
        {"one preferred", make(0, 1, {}, 0), false, {0x18, 0x03, 0xA1, 0x83, 0x81}},
        // One octet group: bit 8 ends it on the last number only.
        {"list", make(2, 255, {1, 2, 31}, 1), false, {0x18, 0x05, 0xA9, 0x83, 0x01, 0x02, 0x9F}},
        {"list of one", make(2, 255, {9}, 1), false, {0x18, 0x03, 0xA9, 0x83, 0x89}},
        {"empty list", make(2, 255, {}, 1), false, {0x18, 0x02, 0xA9, 0x83}},
        {"slot map E1",
         make(1, 255, {1, 31}, 1),
         false,
         {0x18, 0x06, 0xA9, 0x93, 0x80, 0x00, 0x00, 0x02}},
        {"slot map T1", make(1, 255, {1, 23}, 1), true, {0x18, 0x05, 0xA9, 0x93, 0x80, 0x00, 0x02}},
    };
    for (const Case& c : cases) {
        Q931TxMsg::Context context;
        context.t1 = c.t1;
        EXPECT_EQ(Encoded([&](Q931TxMsg& tx) { tx.PutChannelId(c.id); }, context), c.expected)
            << c.name;
    }
}

TEST(Q931Codec, RepeatedCausesAreChainedAndAStaleChainIsCut) {
    const Bytes twoCauses = Msg({0x08, 0x02, 0x80, 0x90, 0x08, 0x03, 0x00, 0x82, 0xA2});
    Q931Cause first;
    ASSERT_EQ(Q931RxMsg_getCauses(twoCauses.data(), uint32_t(twoCauses.size()), first), kIeDecoded);
    EXPECT_EQ(first.value, 16);
    ASSERT_NE(first.next, nullptr);
    EXPECT_EQ(first.next->value, 34);  // octet 3a present: value in octet 5
    EXPECT_EQ(first.next->next, nullptr);

    const Bytes oneCause = Msg({0x08, 0x02, 0x80, 0x9F});
    ASSERT_EQ(Q931RxMsg_getCauses(oneCause.data(), uint32_t(oneCause.size()), first), kIeDecoded);
    EXPECT_EQ(first.value, 31);
    EXPECT_EQ(first.next, nullptr);
}

TEST(Q931Codec, DisplayIsCutToItsHolder) {
    Bytes ie = {0x28, 100};
    ie.insert(ie.end(), 100, 'x');
    Q931Display display;
    EXPECT_EQ(Decode(Msg(ie), kQ931Display, display), kIeDecoded);
    EXPECT_EQ(display.length, 82);
}

TEST(Q931Codec, SubaddressLongerThanItsHolderIsRefused) {
    Bytes ie20 = {0x71, 21, 0xA0};
    ie20.insert(ie20.end(), 20, 0x55);
    Q931CallingPartySubaddress fits;
    EXPECT_EQ(Decode(Msg(ie20), kQ931CalledSubaddress, fits), kIeDecoded);
    EXPECT_EQ(fits.length, 20);
    EXPECT_EQ(fits.type, 2);

    Bytes ie21 = {0x71, 22, 0x80};
    ie21.insert(ie21.end(), 21, 0x55);
    Q931CallingPartySubaddress tooLong;
    EXPECT_EQ(Decode(Msg(ie21), kQ931CalledSubaddress, tooLong), kIeRefused);
    EXPECT_EQ(tooLong.length, 0);
}

// A message from the line is never read past its end.
TEST(Q931Codec, ElementsAreBoundedByTheirLengthAndTheMessage) {
    struct Case {
        const char* name;
        Bytes message;
        bool found;
    };
    const Case cases[] = {
        {"whole", Msg({0x04, 0x02, 0x80, 0x90}), true},
        {"contents run past the end", Msg({0x04, 0x03, 0x80, 0x90}), false},
        {"length octet missing", Msg({0x04}), false},
        {"after a truncated element", Msg({0x18, 0x09, 0xA9, 0x04, 0x02, 0x80, 0x90}), false},
        {"after single-octet elements", Msg({0xA1, 0x96, 0x04, 0x01, 0x88}), true},
    };
    for (const Case& c : cases) {
        // The copy on the heap has exactly the message's size, so that a read
        // beyond it is caught by the address sanitizer.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[c.message.size()]);
        memcpy(exact.get(), c.message.data(), c.message.size());
        Q931Ie ie;
        EXPECT_EQ(Q931RxMsg_findIe(exact.get(), uint32_t(c.message.size()), 0x04, ie), c.found)
            << c.name;
    }
}

TEST(Q931Codec, HeaderMustFitTheMessage) {
    struct Case {
        Bytes message;
        bool fits;
    };
    const Case cases[] = {
        {{0x08, 0x02, 0x00, 0x01, 0x05}, true},  {{0x08, 0x02, 0x00, 0x01}, false}, {{0x08}, false},
        {{0x08, 0x0F, 0x00, 0x01, 0x05}, false},  // call-reference length runs past
        {{0x08, 0x03, 0x00, 0x01, 0x05}, false},  // nothing left for the type
    };
    for (const Case& c : cases)
        EXPECT_EQ(Q931RxMsg_headerFits(c.message.data(), uint32_t(c.message.size())), c.fits)
            << c.message.size() << " octets";
    EXPECT_FALSE(Q931RxMsg_headerFits(nullptr, 5));
}

TEST(Q931Codec, ElementEncodings) {
    struct Case {
        const char* name;
        std::function<void(Q931TxMsg&)> put;
        Q931TxMsg::Context context;
        Bytes expected;
    };
    Q931CalledPartyNumber called;
    strcpy(called.digits, "5551234");
    called.typeAndPlan = 0x21;
    Q931CallingPartySubaddress subaddress;
    subaddress.type = 2;
    subaddress.oddEven = 1;
    subaddress.length = 2;
    subaddress.information[0] = 0x12;
    subaddress.information[1] = 0x34;
    Q931Display display;
    display.length = 3;
    memcpy(display.characters, "abc", 3);
    Q931UserUser userUser;
    userUser.protocolDiscriminator = 0x04;
    userUser.length = 2;
    userUser.information[0] = 'h';
    userUser.information[1] = 'i';
    Q931Facility facility;
    facility.length = 2;
    facility.octets[0] = 0xA1;
    facility.octets[1] = 0x00;
    const Q931TxMsg::Context e1{}, t1{true, false}, network{false, true};
    const Case cases[] = {
        {"speech on E1",
         [](Q931TxMsg& tx) { tx.PutBearerCapability(0); },
         e1,
         {0x04, 0x03, 0x80, 0x90, 0xA3}},
        {"3.1 kHz audio on T1",
         [](Q931TxMsg& tx) { tx.PutBearerCapability(16); },
         t1,
         {0x04, 0x03, 0x90, 0x90, 0xA2}},
        {"unrestricted digital",
         [](Q931TxMsg& tx) { tx.PutBearerCapability(8); },
         e1,
         {0x04, 0x02, 0x88, 0x90}},
        {"cause", [](Q931TxMsg& tx) { tx.PutCause(16); }, e1, {0x08, 0x02, 0x80, 0x90}},
        {"call state", [](Q931TxMsg& tx) { tx.PutCallState(10); }, e1, {0x14, 0x01, 0x0A}},
        {"progress user side",
         [](Q931TxMsg& tx) { tx.PutProgressIndicator(8); },
         e1,
         {0x1E, 0x02, 0x80, 0x88}},
        {"progress network side",
         [](Q931TxMsg& tx) { tx.PutProgressIndicator(1); },
         network,
         {0x1E, 0x02, 0x81, 0x81}},
        {"called number",
         [&](Q931TxMsg& tx) { tx.PutCalledNumber(called); },
         e1,
         {0x70, 0x08, 0xA1, '5', '5', '5', '1', '2', '3', '4'}},
        {"called subaddress",
         [&](Q931TxMsg& tx) { tx.PutCalledSubaddress(subaddress); },
         e1,
         {0x71, 0x03, 0xA8, 0x12, 0x34}},
        {"display",
         [&](Q931TxMsg& tx) { tx.PutDisplay(display); },
         e1,
         {0x28, 0x03, 'a', 'b', 'c'}},
        {"facility",
         [&](Q931TxMsg& tx) { tx.PutFacility(31, facility); },
         e1,
         {0x1C, 0x03, 0x9F, 0xA1, 0x00}},
        {"restart indicator",
         [](Q931TxMsg& tx) { tx.PutRestartIndicator(0x87); },
         e1,
         {0x79, 0x01, 0x87}},
        {"high layer compatibility",
         [](Q931TxMsg& tx) { tx.PutHighLayerCompatibility(0x81); },
         e1,
         {0x7D, 0x02, 0x91, 0x81}},
        {"user-user",
         [&](Q931TxMsg& tx) { tx.PutUserUser(userUser); },
         e1,
         {0x7E, 0x03, 0x04, 'h', 'i'}},
        {"sending complete", [](Q931TxMsg& tx) { tx.PutSendingComplete(); }, e1, {0xA1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Encoded(c.put, c.context), c.expected) << c.name;
}

TEST(Q931Codec, EncodedElementsDecodeToTheSameHolders) {
    Q931TxMsg tx(0, 0x0001, Q931MsgType::Setup, -1, {});
    Q931CallingPartyNumber calling;
    strcpy(calling.digits, "0123456789");
    calling.typeAndPlan = 0x11;
    calling.presentation = 0;
    calling.screening = 1;
    Q931ChannelId channel;
    channel.kind = Q931ChannelId::ChannelList;
    channel.channels = {3, 4, 5};
    channel.exclusive = 1;
    tx.PutBearerCapability(16);
    tx.PutChannelId(channel);
    tx.PutCallingNumber(calling);
    tx.PutHighLayerCompatibility(0x81);
    const Bytes m = Built(tx);

    uint8_t capability = 0;
    EXPECT_EQ(Decode(m, kQ931BearerCapability, capability), kIeDecoded);
    EXPECT_EQ(capability, 16);
    Q931ChannelId decoded;
    EXPECT_EQ(Decode(m, kQ931ChannelIdentification, decoded), kIeDecoded);
    EXPECT_EQ(decoded.channels, channel.channels);
    Q931CallingPartyNumber number;
    EXPECT_EQ(Decode(m, kQ931CallingNumber, number), kIeDecoded);
    EXPECT_STREQ(number.digits, calling.digits);
    EXPECT_EQ(number.presentation, 0);
    EXPECT_EQ(number.screening, 1);
    uint8_t hlc = 0;
    EXPECT_EQ(Decode(m, kQ931HighLayerCompatibility, hlc), kIeDecoded);
    EXPECT_EQ(hlc, 0x01);
    Q931Display absent;
    EXPECT_EQ(Decode(m, kQ931Display, absent), kIeAbsent);
}

TEST(Q931Codec, MessageNeverGrowsPastItsBuffer) {
    Q931TxMsg tx(0, 0x0001, Q931MsgType::Setup, -1, {});
    Q931UserUser big;
    big.length = 1000;  // more than one element can carry: cut to 254
    while (tx.Valid())
        tx.PutUserUser(big);
    EXPECT_LE(tx.Length(), 1024u);
    EXPECT_EQ((tx.Length() - 5) % 257, 0u);  // only whole elements were written
}

TEST(Q931Codec, ComprehensionRequiredElementsAreNoticed) {
    const Bytes known = Msg({0x04, 0x01, 0x80, 0x08, 0x02, 0x80, 0x90, 0x18, 0x01, 0xA3});
    const Bytes unknown = Msg({0x04, 0x01, 0x80, 0x0C, 0x01, 0x00});
    EXPECT_FALSE(Q931RxMsg_failsComprehension(known.data(), uint32_t(known.size())));
    EXPECT_TRUE(Q931RxMsg_failsComprehension(unknown.data(), uint32_t(unknown.size())));
}
