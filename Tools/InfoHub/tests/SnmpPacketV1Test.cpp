#include <gtest/gtest.h>

#include "BerTestBytes.h"
#include "Tools/InfoHub/SnmpError.h"
#include "Tools/InfoHub/SnmpPacketV1.h"
#include "Tools/InfoHub/SnmpProcessingError.h"

using namespace infohub::snmp;
using infohub::itut::asn1::BerNode;
using infohub::itut::asn1::Oid;
using infohub::testing::Bytes;
using infohub::testing::Cat;
using infohub::testing::EncodingOf;
using infohub::testing::Text;
using infohub::testing::Tlv;

namespace {

// .1.3.6.1.4.1.32473
const Bytes EnterpriseOid = Tlv(0x06, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59});
const Bytes Null = {0x05, 0x00};

Bytes Binding(const Bytes& name, const Bytes& value) {
    return Tlv(0x30, Cat({name, value}));
}

Bytes Message(uint8_t pduIdentifier, const Bytes& requestId, const Bytes& bindings,
              const Bytes& community = Text("public")) {
    Bytes pdu =
        Tlv(pduIdentifier,
            Cat({Tlv(0x02, requestId), Tlv(0x02, {0x00}), Tlv(0x02, {0x00}), Tlv(0x30, bindings)}));
    return Tlv(0x30, Cat({Tlv(0x02, {0x00}), Tlv(0x04, community), pdu}));
}

SnmpPacketV1 Decode(const Bytes& datagram) {
    return SnmpPacketV1(datagram.data(), static_cast<uint32_t>(datagram.size()));
}

std::string DecodeError(const Bytes& datagram) {
    try {
        Decode(datagram);
    } catch (const SnmpError& e) {
        return e.what();
    }
    return "accepted";
}

Bytes Encode(const SnmpPacketV1& packet) {
    uint8_t out[1500];
    uint32_t n = packet.Encode(out, sizeof out);
    return Bytes(out, out + n);
}

SnmpPacketV1 ResponseTo(const SnmpPacketV1& request) {
    return SnmpPacketV1(request.version, request.community, request.requestId,
                        SnmpRequestType::GetResponse, SnmpErrorStatus::NoError, 0);
}

}  // namespace

TEST(SnmpPacketV1, GetRequestDecodesAndItsResponseEncodesByteForByte) {
    const Bytes request = {0x30, 0x27, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',  'l',
                           'i',  'c',  0xA0, 0x1A, 0x02, 0x02, 0x12, 0x34, 0x02, 0x01, 0x00,
                           0x02, 0x01, 0x00, 0x30, 0x0E, 0x30, 0x0C, 0x06, 0x08, 0x2B, 0x06,
                           0x01, 0x04, 0x01, 0x81, 0xFD, 0x59, 0x05, 0x00};
    ASSERT_EQ(request, Message(0xA0, {0x12, 0x34}, Binding(EnterpriseOid, Null)));
    SnmpPacketV1 packet = Decode(request);
    EXPECT_EQ(packet.version, 0u);
    EXPECT_EQ(packet.community, "public");
    EXPECT_EQ(packet.requestId, 4660);
    EXPECT_EQ(packet.requestType, SnmpRequestType::GetRequest);
    EXPECT_EQ(packet.errorStatus, SnmpErrorStatus::NoError);
    EXPECT_EQ(packet.errorIndex, 0u);
    EXPECT_EQ(Encode(packet), request) << "the stored list is written back as received";

    VarBindList bindings = packet.GetVarBindList();
    ASSERT_EQ(bindings.size(), 1u);
    SnmpGetV1 binding(bindings[0]);
    EXPECT_EQ(binding.oid, (Oid{43, 6, 1, 4, 1, 32473}));
    binding.SetValue(5);
    SnmpPacketV1 response = ResponseTo(packet);
    response.SetVarBindList({binding.Encode()});
    EXPECT_EQ(Encode(response),
              Message(0xA2, {0x12, 0x34}, Binding(EnterpriseOid, Tlv(0x02, {0x05}))));
}

TEST(SnmpPacketV1, RequestIdComesBackUnchanged) {
    const std::pair<Bytes, int32_t> cases[] = {
        {{0xFE}, -2},
        {{0x12, 0x34}, 4660},
        {{0x00, 0x80}, 128},
        {{0x80, 0x00, 0x00, 0x00}, INT32_MIN},
        {{0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX},
    };
    for (const auto& [contents, id] : cases) {
        SnmpPacketV1 request = Decode(Message(0xA1, contents, {}));
        EXPECT_EQ(request.requestId, id);
        SnmpPacketV1 response = ResponseTo(request);
        response.SetVarBindList({});
        EXPECT_EQ(Encode(response), Message(0xA2, contents, {}));
    }
}

TEST(SnmpPacketV1, CommunityOf255BytesIsTheLongest) {
    SnmpPacketV1 longest = Decode(Message(0xA0, {0x01}, {}, Bytes(255, 'c')));
    EXPECT_EQ(std::string(longest.community), std::string(255, 'c'));
    EXPECT_EQ(DecodeError(Message(0xA0, {0x01}, {}, Bytes(256, 'c'))),
              "Error decoding packet: Destination storage is too small");

    SnmpPacketV1 built(0, std::string(256, 'c'), 1, SnmpRequestType::GetRequest,
                       SnmpErrorStatus::NoError, 0);
    EXPECT_EQ(std::string(built.community), std::string(255, 'c'))
        << "the field keeps 255 bytes";
}

TEST(SnmpPacketV1, CommunityKeepsEveryOctetNulsIncluded) {
    const std::string community("right\0junk", 10);
    const Bytes request = Message(0xA0, {0x01}, {}, Bytes(community.begin(), community.end()));
    SnmpPacketV1 packet = Decode(request);
    EXPECT_EQ(std::string(packet.community), community);
    EXPECT_EQ(Encode(packet), request);
    EXPECT_EQ(Decode(Message(0xA0, {0x01}, {}, Bytes{})).community, "");
}

TEST(SnmpPacketV1, RefusedDatagrams) {
    const Bytes binding = Binding(EnterpriseOid, Null);
    Bytes truncated = Message(0xA0, {0x01}, binding);
    truncated.pop_back();
    const Bytes threeFields =
        Tlv(0x30, Cat({Tlv(0x02, {0x00}), Tlv(0x04, Text("public")),
                       Tlv(0xA0, Cat({Tlv(0x02, {0x01}), Tlv(0x02, {0x00}), Tlv(0x02, {0x00})}))}));
    const std::pair<Bytes, std::string> cases[] = {
        {Message(0xA5, {0x01}, binding), "Error decoding packet: Unknown request type 5"},
        {Message(0x30, {0x01}, binding), "Error decoding packet: Request decode error"},
        {Message(0x60, {0x01}, binding), "Error decoding packet: Request decode error"},
        {Message(0xA0, {0x01, 0x00, 0x00, 0x00, 0x00}, binding),
         "Error decoding packet: Destination storage is too small"},
        {truncated, "Error decoding packet: Header length is larger than data size"},
        {threeFields, "Error decoding packet: Invalid next child node offset"},
        {{}, "Error decoding packet: Invalid input data"},
        {Tlv(0x02, {0x00}),
         "Error decoding packet: Invalid parent BerNode identifier, expected SEQUENCE or SEQUENCE "
         "OF, when node tag is UNIVERSAL"},
    };
    for (const auto& [datagram, text] : cases)
        EXPECT_EQ(DecodeError(datagram), text);
}

TEST(SnmpPacketV1, RefusedDatagramLeavesTheMessageAsItWas) {
    SnmpPacketV1 packet = Decode(Message(0xA1, {0x12, 0x34}, {}));
    // Fails only at the missing error-index, after community and request id.
    const Bytes other = Tlv(0x30, Cat({Tlv(0x02, {0x00}), Tlv(0x04, Text("other")),
                                       Tlv(0xA0, Cat({Tlv(0x02, {0x07}), Tlv(0x02, {0x00})}))}));
    EXPECT_THROW(packet.Parse(other.data(), static_cast<uint32_t>(other.size())), SnmpError);
    EXPECT_EQ(packet.community, "public");
    EXPECT_EQ(packet.requestId, 4660);
    EXPECT_EQ(packet.requestType, SnmpRequestType::GetNextRequest);
}

TEST(SnmpPacketV1, BindingListsSplitAndJoin) {
    const Bytes second = Binding(Tlv(0x06, {0x2B, 0x06, 0x01}), Tlv(0x04, Text("x")));
    SnmpPacketV1 two = Decode(Message(0xA0, {0x01}, Cat({Binding(EnterpriseOid, Null), second})));
    VarBindList bindings = two.GetVarBindList();
    ASSERT_EQ(bindings.size(), 2u);
    EXPECT_EQ(SnmpGetV1(bindings[1]).oid, (Oid{43, 6, 1}));
    EXPECT_EQ(EncodingOf(bindings[1][1]), Tlv(0x04, Text("x")));

    EXPECT_TRUE(Decode(Message(0xA0, {0x01}, {})).GetVarBindList().empty());
    SnmpPacketV1 empty = ResponseTo(two);
    empty.SetVarBindList({});
    EXPECT_EQ(EncodingOf(empty.varBindList), (Bytes{0x30, 0x00}));

    SnmpPacketV1 notBindings = Decode(Message(0xA0, {0x01}, Tlv(0x02, {0x05})));
    EXPECT_THROW(notBindings.GetVarBindList(), SnmpError);
}

TEST(SnmpPacketV1, BindingWithThreeElementsIsRefused) {
    SnmpPacketV1 packet =
        Decode(Message(0xA0, {0x01}, Tlv(0x30, Cat({EnterpriseOid, Null, Null}))));
    VarBindList bindings = packet.GetVarBindList();
    ASSERT_EQ(bindings.size(), 1u);
    SnmpGetV1 reused;
    reused.oid = {43, 6};
    try {
        reused.Decode(bindings[0]);
        FAIL() << "three elements";
    } catch (const SnmpError& e) {
        EXPECT_STREQ(e.what(), "Invalid SEQUENCE for GET");
    }
    // A name that does not decode leaves no earlier name behind.
    SnmpPacketV1 badName = Decode(Message(0xA0, {0x01}, Binding(Tlv(0x06, {0x2B, 0x81}), Null)));
    EXPECT_THROW(reused.Decode(badName.GetVarBindList()[0]), SnmpError);
    EXPECT_TRUE(reused.oid.empty());
}

TEST(SnmpPacketV1, EncodingLimits) {
    SnmpPacketV1 packet(0, "public", 1, SnmpRequestType::GetResponse, SnmpErrorStatus::NoError, 0);
    SnmpGetV1 binding;
    binding.oid = {43, 6, 1};
    binding.SetValue(std::string(700, 'v').c_str());
    try {
        packet.SetVarBindList({binding.Encode(), binding.Encode(), binding.Encode()});
        FAIL() << "2100 octets of bindings";
    } catch (const SnmpError& e) {
        EXPECT_STREQ(e.what(), "Error encoding VarBind: Too many bytes to encode");
    }
    packet.SetVarBindList({binding.Encode()});
    uint8_t out[1500];
    uint32_t length = packet.Encode(out, sizeof out);
    try {
        packet.Encode(out, length - 1);
        FAIL() << "capacity one short";
    } catch (const SnmpError& e) {
        EXPECT_STREQ(e.what(), "Destination storage too small");
    }
}

TEST(SnmpGetV1, ValueSetters) {
    const std::pair<std::function<void(SnmpGetV1&)>, Bytes> cases[] = {
        {[](SnmpGetV1&) {}, {0x05, 0x00}},
        {[](SnmpGetV1& b) { b.SetValueBits(0x5, 12); }, {0x04, 0x02, 0xA0, 0x00}},
        {[](SnmpGetV1& b) { b.SetValueBits(0x1, 2); }, {0x04, 0x01, 0x80}},
        {[](SnmpGetV1& b) { b.SetValueBits(0x6, 2); }, {0x04, 0x01, 0x40}},
        {[](SnmpGetV1& b) { b.SetValueBits(0, 16); }, {0x04, 0x02, 0x00, 0x00}},
        {[](SnmpGetV1& b) { b.SetValueBits(0x7F, 0); }, {0x04, 0x00}},
        {[](SnmpGetV1& b) { b.SetValueBits(-1, 40); }, {0x04, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
        {[](SnmpGetV1& b) { b.SetValue(200u, SnmpIdentifierClass::Counter32); },
         {0x41, 0x02, 0x00, 0xC8}},
        {[](SnmpGetV1& b) { b.SetValue(3000000000u, SnmpIdentifierClass::Gauge32); },
         {0x42, 0x05, 0x00, 0xB2, 0xD0, 0x5E, 0x00}},
        {[](SnmpGetV1& b) { b.SetValue(-1); }, {0x02, 0x01, 0xFF}},
        {[](SnmpGetV1& b) { b.SetValue("ab"); }, {0x04, 0x02, 'a', 'b'}},
        {[](SnmpGetV1& b) {
             b.SetValue(7);
             b.SetValueNull();
         },
         {0x05, 0x00}},
        {[](SnmpGetV1& b) {
             b.SetValue(Asn1Parser.EncodeOid({43, 6}));
         },
         {0x06, 0x02, 0x2B, 0x06}},
    };
    for (const auto& [set, bytes] : cases) {
        SnmpGetV1 binding;
        set(binding);
        EXPECT_EQ(EncodingOf(binding.value), bytes);
    }
    SnmpGetV1 binding;
    binding.SetValue(std::string(1496, 's').c_str());
    EXPECT_EQ(binding.value.encodedLength, 1500);
    EXPECT_THROW(binding.SetValue(std::string(1497, 's').c_str()),
                 infohub::itut::asn1::ParserException);
}

TEST(SnmpProcessingError, TextByStatus) {
    const std::pair<int32_t, const char*> cases[] = {
        {1, "Request too big"},      {2, "No such name"},        {3, "Bad value"},
        {4, "OID is read only"},     {5, "Other/unknown error"}, {0, "Other/unknown error"},
        {-1, "Other/unknown error"},
    };
    for (const auto& [status, text] : cases) {
        try {
            throw SnmpProcessingError(status);
        } catch (const KBaseException& e) {
            EXPECT_STREQ(e.what(), text);
            EXPECT_EQ(dynamic_cast<const SnmpProcessingError&>(e).GetErrorStatus(), status);
        }
    }
}

TEST(SnmpNames, EveryValueHasAName) {
    EXPECT_STREQ(ToName(SnmpRequestType::GetNextRequest), "GetNextRequest");
    EXPECT_STREQ(ToName(SnmpRequestType::Trap), "Trap");
    EXPECT_STREQ(ToName(static_cast<SnmpRequestType>(5)), "Unknown");
    EXPECT_STREQ(ToName(SnmpErrorStatus::GenErr), "genErr");
    EXPECT_STREQ(ToName(SnmpIdentifierClass::Gauge32), "Gauge32");
}
