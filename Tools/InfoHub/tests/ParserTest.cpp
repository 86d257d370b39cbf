#include <gtest/gtest.h>

#include <climits>

#include "BerTestBytes.h"
#include "Tools/InfoHub/Parser.h"

using namespace infohub::itut::asn1;
using infohub::testing::Bytes;
using infohub::testing::EncodingOf;

namespace {

const Parser parser;

BerNode ParseBytes(const Bytes& bytes) {
    return parser.Parse(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

std::string ParseError(const Bytes& bytes) {
    try {
        ParseBytes(bytes);
    } catch (const ParserException& e) {
        return e.what();
    }
    return "accepted";
}

Bytes Repeat(size_t count, uint8_t octet) {
    return Bytes(count, octet);
}

}  // namespace

TEST(BerParse, SequenceWithOneIntegerChild) {
    BerNode seq = ParseBytes({0x30, 0x03, 0x02, 0x01, 0x05});
    EXPECT_TRUE(seq.Is(tag::Sequence, IdentifierTag::Universal));
    EXPECT_FALSE(seq.primitive);
    EXPECT_EQ(seq.encodedLength, 5);
    EXPECT_EQ(seq.contentsLength, 3u);

    std::vector<BerNode> children = parser.DecodeSequence(seq);
    ASSERT_EQ(children.size(), 1u);
    int32_t value = 0;
    EXPECT_TRUE(parser.DecodeInteger(children[0], value, tag::Integer, IdentifierTag::Universal));
    EXPECT_EQ(value, 5);
    EXPECT_EQ(EncodingOf(children[0]), (Bytes{0x02, 0x01, 0x05}));
}

TEST(BerParse, HeaderForms) {
    struct Case {
        Bytes bytes;
        uint32_t tagNumber;
        IdentifierTag cls;
        bool primitive;
        int32_t encodedLength;
        uint32_t contentsLength;
    };
    const Case cases[] = {
        {{0x05, 0x00}, 5, IdentifierTag::Universal, true, 2, 0},
        {{0x02, 0x01, 0x05, 0xEE}, 2, IdentifierTag::Universal, true, 3, 1},  // trailing octet
        {{0x04, 0x81, 0x03, 'a', 'b', 'c'}, 4, IdentifierTag::Universal, true, 6, 3},
        {{0x04, 0x82, 0x00, 0x01, 'a'}, 4, IdentifierTag::Universal, true, 5, 1},
        {{0x9F, 0x81, 0x00, 0x00}, 128, IdentifierTag::ContextSpecific, true, 4, 0},
        {{0xA1, 0x00}, 1, IdentifierTag::ContextSpecific, false, 2, 0},
        {{0x43, 0x01, 0x64}, 3, IdentifierTag::Application, true, 3, 1},
        {{0xE5, 0x01, 0x00}, 5, IdentifierTag::Private, false, 3, 1},
    };
    for (const Case& c : cases) {
        BerNode node = ParseBytes(c.bytes);
        EXPECT_EQ(node.tagNumber, c.tagNumber);
        EXPECT_EQ(node.tagClass, c.cls);
        EXPECT_EQ(node.primitive, c.primitive);
        EXPECT_EQ(node.encodedLength, c.encodedLength);
        EXPECT_EQ(node.contentsLength, c.contentsLength);
        EXPECT_EQ(node.Contents() != nullptr, c.contentsLength > 0);
    }
}

TEST(BerParse, RefusedHeaders) {
    Bytes tooLong = {0x04, 0x82, 0x05, 0xD9};  // 1497 contents: 1501 in all
    tooLong.resize(4 + 1497, 'x');
    const std::pair<Bytes, std::string> cases[] = {
        {{}, "Invalid input data"},
        {{0x02}, "Invalid input data"},
        {{0x00, 0x00}, "Invalid identifier"},
        {{0x1F, 0x81}, "Unexpected end of data"},
        {{0x1F, 0x90, 0x80, 0x80, 0x80, 0x00, 0x00}, "Invalid identifier"},  // tag beyond 32 bits
        {{0x30, 0x80, 0x02, 0x01, 0x05, 0x00, 0x00},
         "end-of-string length type is not implemented yet"},
        {{0x04, 0x80, 0x00, 0x00}, "end-of-string length type is not implemented yet"},
        {{0x04, 0x05, 'a', 'b'}, "Header length is larger than data size"},
        {{0x04, 0x82, 0x01}, "Unexpected end of data"},
        {{0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "Header length is larger than data size"},
        {{0x04, 0x85, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00},
         "Header length is larger than data size"},
        {{0x05, 0x01, 0x00}, "Invalid NULL length 1"},
        {tooLong, "Node length exceeds maximum storage size, NodeLength=1501, Maximum=1500"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(ParseError(bytes), text) << bytes.size();
}

TEST(BerParse, LargestElementIsAccepted) {
    Bytes largest = {0x04, 0x82, 0x05, 0xD8};
    largest.resize(4 + 1496, 'x');
    EXPECT_EQ(ParseBytes(largest).encodedLength, 1500);
}

TEST(BerParseNext, ChildIsBoundedByItsParent) {
    // The datagram holds enough octets, but the child claims more than
    // the parent's three contents octets.
    BerNode parent = ParseBytes({0x30, 0x03, 0x04, 0x05, 'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(parent.encodedLength, 5);
    EXPECT_THROW(
        {
            try {
                parser.ParseNext(parent);
            } catch (const ParserException& e) {
                EXPECT_STREQ(e.what(), "Header length is larger than data size");
                throw;
            }
        },
        ParserException);
}

TEST(BerParseNext, WalksChildrenAndStopsAtTheEnd) {
    BerNode pdu = ParseBytes({0xA1, 0x06, 0x02, 0x01, 0x07, 0x04, 0x01, 'x'});
    BerNode first = parser.ParseNext(pdu);
    EXPECT_EQ(pdu.readPosition, 3u);
    BerNode second = parser.ParseNext(pdu);
    EXPECT_EQ(first.tagNumber, tag::Integer);
    EXPECT_EQ(second.tagNumber, tag::OctetString);
    try {
        parser.ParseNext(pdu);
        FAIL() << "read past the last child";
    } catch (const ParserException& e) {
        EXPECT_STREQ(e.what(), "Invalid next child node offset");
    }
}

TEST(BerParseNext, PrimitiveUniversalParentIsRefused) {
    BerNode integer = ParseBytes({0x02, 0x01, 0x05});
    try {
        parser.ParseNext(integer);
        FAIL() << "an INTEGER has no children";
    } catch (const ParserException& e) {
        EXPECT_STREQ(e.what(),
                     "Invalid parent BerNode identifier, expected SEQUENCE or SEQUENCE OF, when "
                     "node tag is UNIVERSAL");
    }
}

TEST(BerInteger, DecodesSignedAndUnsigned) {
    struct Case {
        Bytes contents;
        const char* signedResult;  // value or error text
        const char* unsignedResult;
    };
    const Case cases[] = {
        {{0xFF}, "-1", "255"},
        {{0x05}, "5", "5"},
        {{0x80}, "-128", "128"},
        {{0x00, 0x80}, "128", "128"},
        {{0xFF, 0x7F}, "-129", "65407"},
        {{0x7F, 0xFF, 0xFF, 0xFF}, "2147483647", "2147483647"},
        {{0x80, 0x00, 0x00, 0x00}, "-2147483648", "2147483648"},
        {{0x00, 0x80, 0x00, 0x00, 0x00}, "Destination storage is too small", "2147483648"},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, "Destination storage is too small", "4294967295"},
        {{0x01, 0x00, 0x00, 0x00, 0x00},
         "Destination storage is too small",
         "Destination storage is too small"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         "Destination storage is too small",
         "Destination storage is too small"},
        {{}, "Empty BerNode", "Empty BerNode"},
    };
    for (const Case& c : cases) {
        BerNode node = parser.Encode(c.contents.data(), static_cast<uint32_t>(c.contents.size()),
                                     tag::Integer, IdentifierTag::Universal, true);
        std::string s, u;
        try {
            int32_t v = 0;
            parser.DecodeInteger(node, v, tag::Integer, IdentifierTag::Universal);
            s = std::to_string(v);
        } catch (const ParserException& e) {
            s = e.what();
        }
        try {
            uint32_t v = 0;
            parser.DecodeUnsigned(node, v, tag::Integer, IdentifierTag::Universal);
            u = std::to_string(v);
        } catch (const ParserException& e) {
            u = e.what();
        }
        EXPECT_EQ(s, c.signedResult) << c.contents.size();
        EXPECT_EQ(u, c.unsignedResult) << c.contents.size();
    }
}

TEST(BerInteger, IdentifierMustMatch) {
    BerNode counter = ParseBytes({0x41, 0x01, 0x07});
    uint32_t value = 0;
    EXPECT_TRUE(parser.DecodeUnsigned(counter, value, 1, IdentifierTag::Application));
    EXPECT_EQ(value, 7u);
    for (auto [tagNumber, cls] :
         {std::pair{2u, IdentifierTag::Universal}, std::pair{1u, IdentifierTag::ContextSpecific}}) {
        try {
            parser.DecodeUnsigned(counter, value, tagNumber, cls);
            FAIL() << "identifier not checked";
        } catch (const ParserException& e) {
            EXPECT_STREQ(e.what(), "Invalid BerNode identifier 1");
        }
    }
}

TEST(BerInteger, EncodesShortestTwosComplement) {
    const std::pair<int32_t, Bytes> signedCases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x00, 0x80}},
        {4660, {0x12, 0x34}},
        {-1, {0xFF}},
        {-2, {0xFE}},
        {-128, {0x80}},
        {-129, {0xFF, 0x7F}},
        {-256, {0xFF, 0x00}},
        {INT_MAX, {0x7F, 0xFF, 0xFF, 0xFF}},
        {INT_MIN, {0x80, 0x00, 0x00, 0x00}},
    };
    for (const auto& [value, contents] : signedCases) {
        BerNode node = parser.EncodeInteger(value, tag::Integer, IdentifierTag::Universal);
        EXPECT_EQ(EncodingOf(node), infohub::testing::Tlv(0x02, contents)) << value;
        int32_t back = 0;
        parser.DecodeInteger(node, back, tag::Integer, IdentifierTag::Universal);
        EXPECT_EQ(back, value);
    }
    const std::pair<uint32_t, Bytes> unsignedCases[] = {
        {0, {0x00}},
        {200, {0x00, 0xC8}},
        {0x7FFFFFFF, {0x7F, 0xFF, 0xFF, 0xFF}},
        {0x80000000, {0x00, 0x80, 0x00, 0x00, 0x00}},
        {0xFFFFFFFF, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [value, contents] : unsignedCases) {
        BerNode node = parser.EncodeUnsigned(value, 2, IdentifierTag::Application);
        EXPECT_EQ(EncodingOf(node), infohub::testing::Tlv(0x42, contents)) << value;
        uint32_t back = 0;
        parser.DecodeUnsigned(node, back, 2, IdentifierTag::Application);
        EXPECT_EQ(back, value);
    }
}

TEST(BerEncode, LengthForms) {
    const std::pair<uint32_t, Bytes> cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x80}},
        {255, {0x81, 0xFF}},
        {256, {0x82, 0x01, 0x00}},
        {65536, {0x83, 0x01, 0x00, 0x00}},
        {0xFFFFFFFF, {0x84, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& [length, octets] : cases) {
        uint8_t out[8] = {};
        uint32_t n = details::EncodeLength(length, out, sizeof out);
        EXPECT_EQ(Bytes(out, out + n), octets) << length;
    }
    uint8_t small[1];
    EXPECT_THROW(details::EncodeLength(128, small, sizeof small), ParserException);
}

TEST(BerEncode, ElementsAndLimits) {
    Bytes contents = Repeat(1496, 'x');
    BerNode largest =
        parser.Encode(contents.data(), 1496, tag::OctetString, IdentifierTag::Universal, true);
    EXPECT_EQ(largest.encodedLength, 1500);
    EXPECT_EQ(Bytes(largest.buffer, largest.buffer + 4), (Bytes{0x04, 0x82, 0x05, 0xD8}));
    contents.push_back('x');
    EXPECT_THROW(
        parser.Encode(contents.data(), 1497, tag::OctetString, IdentifierTag::Universal, true),
        ParserException);

    EXPECT_EQ(EncodingOf(parser.EncodeNull()), (Bytes{0x05, 0x00}));
    EXPECT_EQ(EncodingOf(parser.EncodeString("ab", 4, IdentifierTag::Universal)),
              (Bytes{0x04, 0x02, 'a', 'b'}));
    try {
        parser.Encode(nullptr, 0, 31, IdentifierTag::ContextSpecific, true);
        FAIL() << "tag 31 needs the high-tag-number form";
    } catch (const ParserException& e) {
        EXPECT_STREQ(e.what(), "ASN.1 extended identifier encoder is not implemented yet");
    }
}

TEST(BerEncode, SequenceConcatenatesChildrenAndSkipsAbsentOnes) {
    BerNode five = parser.EncodeInteger(5, tag::Integer, IdentifierTag::Universal);
    BerNode seq = parser.EncodeSequence({five, BerNode{}, parser.EncodeNull()}, tag::Sequence,
                                        IdentifierTag::Universal);
    EXPECT_EQ(EncodingOf(seq), (Bytes{0x30, 0x05, 0x02, 0x01, 0x05, 0x05, 0x00}));
    BerNode pdu = parser.EncodeSequence({five}, 2, IdentifierTag::ContextSpecific);
    EXPECT_EQ(EncodingOf(pdu), (Bytes{0xA2, 0x03, 0x02, 0x01, 0x05}));

    Bytes half = Repeat(746, 'x');  // two of 750 octets fit; the header does not
    BerNode part =
        parser.Encode(half.data(), 746, tag::OctetString, IdentifierTag::Universal, true);
    EXPECT_THROW(parser.EncodeSequence({part, part}, tag::Sequence, IdentifierTag::Universal),
                 ParserException);
    EXPECT_THROW(parser.EncodeSequence({part, part, part}, tag::Sequence, IdentifierTag::Universal),
                 ParserException);
}

TEST(BerOid, EncodesAndDecodesSubIdentifiers) {
    const std::pair<Oid, Bytes> cases[] = {
        {{43, 6, 1}, {0x2B, 0x06, 0x01}},
        {{43, 6, 1, 4, 1, 32473}, {0x2B, 0x06, 0x01, 0x04, 0x01, 0x81, 0xFD, 0x59}},
        {{43, 127, 128}, {0x2B, 0x7F, 0x81, 0x00}},
        {{43, 0xFFFFFFFF}, {0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (const auto& [oid, contents] : cases) {
        BerNode node = parser.EncodeOid(oid);
        EXPECT_EQ(EncodingOf(node), infohub::testing::Tlv(0x06, contents));
        Oid back = {99};
        parser.DecodeOid(node, back);
        EXPECT_EQ(back, oid);
    }
}

TEST(BerOid, RefusedContents) {
    Bytes longest(129, 0x01);
    Bytes tooMany(130, 0x01);
    const std::pair<Bytes, std::string> cases[] = {
        {{0x2B, 0x81}, "Unexpected end of data"},
        {{0x2B, 0x90, 0x80, 0x80, 0x80, 0x00}, "OID sub-identifier exceeds 32 bits"},
        {tooMany, "OID maximum size reached"},
        {longest, "accepted"},
    };
    for (const auto& [contents, text] : cases) {
        BerNode node = parser.Encode(contents.data(), static_cast<uint32_t>(contents.size()),
                                     tag::ObjectIdentifier, IdentifierTag::Universal, true);
        Oid oid = {43, 1};
        std::string result = "accepted";
        try {
            parser.DecodeOid(node, oid);
        } catch (const ParserException& e) {
            result = e.what();
            EXPECT_TRUE(oid.empty()) << "a failed OID is left empty";
        }
        EXPECT_EQ(result, text);
    }
    Oid kept = {43, 6};
    EXPECT_THROW(parser.DecodeOid(ParseBytes({0x06, 0x00}), kept), ParserException);
    EXPECT_EQ(kept, (Oid{43, 6}));
}

TEST(BerOid, EncodingIsLimitedTo512Octets) {
    Oid fits(512, 1);
    EXPECT_EQ(parser.EncodeOid(fits).contentsLength, 512u);
    Oid tooLong(513, 1);
    try {
        parser.EncodeOid(tooLong);
        FAIL() << "513 contents octets";
    } catch (const ParserException& e) {
        EXPECT_STREQ(e.what(), "Buffer overflow");
    }
}

TEST(BerString, DecodesStringTagsOfAnyClass) {
    char text[8];
    parser.DecodeString(ParseBytes({0x04, 0x03, 'a', 0x00, 'b'}), text, sizeof text);
    EXPECT_STREQ(text, "a");  // a NUL in the contents ends the C text
    rozozi::kstring whole;
    parser.DecodeString(ParseBytes({0x04, 0x03, 'a', 0x00, 'b'}), whole, 4);
    EXPECT_EQ(whole, std::string("a\0b", 3));  // but not the contents
    EXPECT_EQ(EncodingOf(parser.EncodeString(whole, 4, IdentifierTag::Universal)),
              (Bytes{0x04, 0x03, 'a', 0x00, 'b'}));
    EXPECT_THROW(parser.DecodeString(ParseBytes({0x04, 0x03, 'a', 0x00, 'b'}), whole, 3),
                 ParserException);
    for (uint8_t id : {0x03, 0x0C, 0x1C, 0x84}) {
        parser.DecodeString(ParseBytes({id, 0x02, 'h', 'i'}), text, sizeof text);
        EXPECT_STREQ(text, "hi");
    }
    const std::pair<Bytes, std::string> refused[] = {
        {{0x04, 0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, "Destination storage is too small"},
        {{0x02, 0x01, 0x05}, "Invalid BerNode identifier"},
    };
    for (const auto& [bytes, reason] : refused) {
        try {
            parser.DecodeString(ParseBytes(bytes), text, sizeof text);
            FAIL() << reason;
        } catch (const ParserException& e) {
            EXPECT_EQ(std::string(e.what()), reason);
        }
    }
    parser.DecodeString(ParseBytes({0x04, 0x07, 'a', 'b', 'c', 'd', 'e', 'f', 'g'}), text,
                        sizeof text);
    EXPECT_STREQ(text, "abcdefg");
}
