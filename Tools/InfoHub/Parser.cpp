#include "Tools/InfoHub/Parser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace infohub::itut::asn1 {

namespace {

constexpr uint32_t MaxOidSubIdentifiers = 129;
constexpr uint32_t MaxOidContents = 512;
constexpr uint32_t IntegerArea = 5;  // a 32-bit value with its sign octet
constexpr uint32_t MaxLengthOctets = 4;

struct Header {
    uint32_t tagNumber = 0;
    IdentifierTag tagClass = IdentifierTag::Universal;
    bool primitive = true;
    uint32_t headerLength = 0;
    uint64_t contentsLength = 0;
};

bool IsUniversalNull(uint32_t number, IdentifierTag cls) {
    return number == tag::Null && cls == IdentifierTag::Universal;
}

// X.690 8.1.2.4: the high-tag-number form, base-128 groups.
uint32_t ReadLongTagNumber(const uint8_t* data, uint32_t size, uint32_t& pos) {
    uint32_t number = 0;
    for (;;) {
        if (pos >= size)
            throw ParserException("Unexpected end of data");
        uint8_t octet = data[pos++];
        if (number > (std::numeric_limits<uint32_t>::max() >> 7))
            throw ParserException("Invalid identifier");
        number = (number << 7) | (octet & 0x7F);
        if (!(octet & 0x80))
            return number;
    }
}

// X.690 8.1.3: definite forms only. A length that cannot fit 32 bits can
// never lie within a datagram, so it is refused like any overlong length.
uint64_t ReadLength(const uint8_t* data, uint32_t size, uint32_t& pos) {
    if (pos >= size)
        throw ParserException("Unexpected end of data");
    uint8_t first = data[pos++];
    if (first < 0x80)
        return first;
    if (first == 0x80)
        throw ParserException("end-of-string length type is not implemented yet");
    uint32_t count = first & 0x7F;
    if (size - pos < count)
        throw ParserException("Unexpected end of data");
    uint64_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        length = (length << 8) | data[pos++];
        if (length > std::numeric_limits<uint32_t>::max())
            throw ParserException("Header length is larger than data size");
    }
    return length;
}

Header ReadHeader(const uint8_t* data, uint32_t size) {
    Header h;
    uint32_t pos = 0;
    uint8_t id = data[pos++];
    h.tagClass = static_cast<IdentifierTag>(id >> 6);
    h.primitive = !(id & 0x20);
    h.tagNumber = id & 0x1F;
    if (h.tagNumber == 0x1F)
        h.tagNumber = ReadLongTagNumber(data, size, pos);
    if (h.tagNumber == 0 && h.tagClass == IdentifierTag::Universal)
        throw ParserException("Invalid identifier");
    h.contentsLength = ReadLength(data, size, pos);
    h.headerLength = pos;
    return h;
}

template <typename T>
void CheckNumber(const BerNode& node, uint32_t expectedTag, IdentifierTag expectedClass) {
    if (node.contentsLength == 0)
        throw ParserException("Empty BerNode");
    // A Counter32, Gauge32 or TimeTicks of 2^31 or more needs a leading zero
    // octet, so the unsigned form takes five octets when the first is zero.
    bool unsignedWithSignOctet =
        std::is_unsigned_v<T> && node.contentsLength == IntegerArea && node.Contents()[0] == 0x00;
    if (node.contentsLength > sizeof(T) && !unsignedWithSignOctet)
        throw ParserException("Destination storage is too small");
    if (!node.Is(expectedTag, expectedClass))
        throw ParserException("Invalid BerNode identifier %d", static_cast<int>(node.tagNumber));
}

template <typename T>
bool DecodeNumber(const BerNode& node, T& value, uint32_t tag, IdentifierTag cls) {
    CheckNumber<T>(node, tag, cls);
    const uint8_t* octets = node.Contents();
    bool negative = std::is_signed_v<T> && (octets[0] & 0x80);
    uint32_t bits = negative ? std::numeric_limits<uint32_t>::max() : 0;
    for (uint32_t i = 0; i < node.contentsLength; ++i)
        bits = (bits << 8) | octets[i];
    value = static_cast<T>(bits);
    return true;
}

}  // namespace

const char* ToName(IdentifierTag tagClass) {
    static const char* const names[] = {"UNIVERSAL", "APPLICATION", "CONTEXT-SPECIFIC", "PRIVATE"};
    return names[static_cast<uint8_t>(tagClass) & 3];
}

BerNode Parser::Parse(const uint8_t* data, uint32_t size) const {
    if (!data || size < 2)
        throw ParserException("Invalid input data");
    Header h = ReadHeader(data, size);
    // X.690 8.8.2: a NULL has no contents octets.
    if (IsUniversalNull(h.tagNumber, h.tagClass) && h.contentsLength != 0)
        throw ParserException("Invalid NULL length %llu",
                              static_cast<unsigned long long>(h.contentsLength));
    uint64_t total = h.headerLength + h.contentsLength;
    if (total > size)
        throw ParserException("Header length is larger than data size");
    if (total > MaxNodeSize)
        throw ParserException(
            "Node length exceeds maximum storage size, NodeLength=%lld, Maximum=%d",
            static_cast<long long>(total), static_cast<int>(MaxNodeSize));
    BerNode node;
    node.tagNumber = h.tagNumber;
    node.tagClass = h.tagClass;
    node.primitive = h.primitive;
    node.encodedLength = static_cast<int32_t>(total);
    node.contentsLength = static_cast<uint32_t>(h.contentsLength);
    node.headerLength = h.headerLength;
    memcpy(node.buffer, data, total);
    return node;
}

BerNode Parser::ParseNext(BerNode& parent) const {
    if (parent.tagClass == IdentifierTag::Universal && parent.tagNumber != tag::Sequence)
        throw ParserException(
            "Invalid parent BerNode identifier, expected SEQUENCE or SEQUENCE OF, when node tag is "
            "UNIVERSAL");
    if (parent.readPosition >= parent.contentsLength)
        throw ParserException("Invalid next child node offset");
    // The child is bounded by what is left of the parent's contents.
    BerNode child =
        Parse(parent.Contents() + parent.readPosition, parent.contentsLength - parent.readPosition);
    parent.readPosition += static_cast<uint32_t>(child.encodedLength);
    return child;
}

std::vector<BerNode> Parser::DecodeSequence(BerNode& node) const {
    std::vector<BerNode> children;
    node.readPosition = 0;
    while (node.readPosition < node.contentsLength)
        children.push_back(ParseNext(node));
    return children;
}

void Parser::DecodeOid(const BerNode& node, Oid& oid) const {
    if (node.contentsLength == 0)
        throw ParserException("Empty BerNode");
    oid.clear();
    const uint8_t* octets = node.Contents();
    uint32_t value = 0;
    bool inside = false;
    for (uint32_t i = 0; i < node.contentsLength; ++i) {
        if (value > (std::numeric_limits<uint32_t>::max() >> 7)) {
            oid.clear();
            throw ParserException("OID sub-identifier exceeds 32 bits");
        }
        value = (value << 7) | (octets[i] & 0x7F);
        inside = octets[i] & 0x80;
        if (inside)
            continue;
        if (oid.size() == MaxOidSubIdentifiers) {
            oid.clear();
            throw ParserException("OID maximum size reached");
        }
        oid.push_back(value);
        value = 0;
    }
    if (inside) {
        oid.clear();
        throw ParserException("Unexpected end of data");
    }
}

void Parser::DecodeString(const BerNode& node, rozozi::kstring& text, uint32_t capacity) const {
    if (uint64_t{capacity} < uint64_t{node.contentsLength} + 1)
        throw ParserException("Destination storage is too small");
    static const uint32_t stringTags[] = {tag::BitString, tag::OctetString, tag::Utf8String,
                                          tag::UniversalString};
    bool known = false;
    for (uint32_t t : stringTags)
        known = known || node.tagNumber == t;
    if (!known)
        throw ParserException("Invalid BerNode identifier");
    text.clear();
    if (node.contentsLength)
        text.assign(reinterpret_cast<const char*>(node.Contents()), node.contentsLength);
}

void Parser::DecodeString(const BerNode& node, char* destination, uint32_t capacity) const {
    if (!destination)
        throw ParserException("Destination storage is too small");
    rozozi::kstring text;
    DecodeString(node, text, capacity);
    memset(destination, 0, capacity);
    if (!text.empty())
        memcpy(destination, text.data(), text.size());
}

bool Parser::DecodeInteger(const BerNode& node, int32_t& value, uint32_t tag,
                           IdentifierTag cls) const {
    return details::DecodeInteger(node, value, tag, cls);
}

bool Parser::DecodeUnsigned(const BerNode& node, uint32_t& value, uint32_t tag,
                            IdentifierTag cls) const {
    return details::DecodeInteger(node, value, tag, cls);
}

BerNode Parser::Encode(const uint8_t* contents, uint32_t length, uint32_t tag, IdentifierTag cls,
                       bool primitive) const {
    // A universal NULL never carries contents, whatever the caller passes.
    if (IsUniversalNull(tag, cls))
        length = 0;
    if (length && !contents)
        throw ParserException("Invalid input data");
    BerNode node;
    uint32_t pos = details::EncodeIdentifier(tag, cls, primitive, node.buffer, MaxNodeSize);
    pos += details::EncodeLength(length, node.buffer + pos, MaxNodeSize - pos);
    if (uint64_t{pos} + length > MaxNodeSize)
        throw ParserException("Too many bytes to encode");
    if (length)
        memcpy(node.buffer + pos, contents, length);
    node.tagNumber = tag;
    node.tagClass = cls;
    node.primitive = primitive;
    node.headerLength = pos;
    node.contentsLength = length;
    node.encodedLength = static_cast<int32_t>(pos + length);
    return node;
}

BerNode Parser::EncodeNull() const {
    return Encode(nullptr, 0, tag::Null, IdentifierTag::Universal, true);
}

BerNode Parser::EncodeSequence(const std::vector<BerNode>& children, uint32_t tag,
                               IdentifierTag cls) const {
    uint8_t contents[MaxNodeSize];
    uint32_t length = 0;
    for (const BerNode& child : children) {
        auto size = static_cast<uint32_t>(child.encodedLength);
        if (size > MaxNodeSize - length)
            throw ParserException("Too many bytes to encode");
        memcpy(contents + length, child.buffer, size);
        length += size;
    }
    return Encode(contents, length, tag, cls, false);
}

BerNode Parser::EncodeOid(const Oid& oid) const {
    uint8_t contents[MaxOidContents];
    uint32_t length = 0;
    for (uint32_t value : oid) {
        uint8_t groups[5];
        uint32_t count = 0;
        do {
            groups[count++] = value & 0x7F;
            value >>= 7;
        } while (value);
        if (count > MaxOidContents - length)
            throw ParserException("Buffer overflow");
        while (count--)
            contents[length++] = groups[count] | (count ? 0x80 : 0x00);
    }
    return Encode(contents, length, tag::ObjectIdentifier, IdentifierTag::Universal, true);
}

BerNode Parser::EncodeInteger(int32_t value, uint32_t tag, IdentifierTag cls) const {
    bool negative = value < 0;
    auto magnitude = static_cast<uint32_t>(negative ? -int64_t{value} : int64_t{value});
    uint8_t area[IntegerArea];
    uint32_t length = details::EncodeInteger(magnitude, negative, area, sizeof area);
    return Encode(area, length, tag, cls, true);
}

BerNode Parser::EncodeUnsigned(uint32_t value, uint32_t tag, IdentifierTag cls) const {
    uint8_t area[IntegerArea];
    uint32_t length = details::EncodeInteger(value, false, area, sizeof area);
    return Encode(area, length, tag, cls, true);
}

BerNode Parser::EncodeString(const char* text, uint32_t tag, IdentifierTag cls) const {
    auto length = static_cast<uint32_t>(text ? strnlen(text, MaxNodeSize + 1) : 0);
    return Encode(reinterpret_cast<const uint8_t*>(text), length, tag, cls, true);
}

BerNode Parser::EncodeString(const rozozi::kstring& text, uint32_t tag, IdentifierTag cls) const {
    const auto length = static_cast<uint32_t>(std::min<size_t>(text.size(), MaxNodeSize + 1));
    return Encode(reinterpret_cast<const uint8_t*>(text.data()), length, tag, cls, true);
}

namespace details {

uint32_t EncodeLength(uint32_t length, uint8_t* output, uint32_t capacity) {
    uint32_t count = 0;
    for (uint32_t rest = length; rest; rest >>= 8)
        ++count;
    uint32_t needed = length < 0x80 ? 1 : count + 1;
    if (!output || capacity < needed)
        throw ParserException("Destination storage is too small");
    if (length < 0x80) {
        output[0] = static_cast<uint8_t>(length);
        return 1;
    }
    output[0] = static_cast<uint8_t>(0x80 | count);
    for (uint32_t i = 0; i < count; ++i)
        output[1 + i] = static_cast<uint8_t>(length >> (8 * (count - 1 - i)));
    return needed;
}

uint32_t EncodeIdentifier(uint32_t tag, IdentifierTag cls, bool primitive, uint8_t* output,
                          uint32_t capacity) {
    if (tag >= 0x1F)
        throw ParserException("ASN.1 extended identifier encoder is not implemented yet");
    if (!output || capacity < 1)
        throw ParserException("Destination storage is too small");
    output[0] =
        static_cast<uint8_t>((static_cast<uint8_t>(cls) << 6) | (primitive ? 0 : 0x20) | tag);
    return 1;
}

// X.690 8.3.2: the shortest two's-complement form, so that the first nine
// bits are never all equal.
uint32_t EncodeInteger(uint32_t magnitude, bool negative, uint8_t* output, uint32_t capacity) {
    int64_t value = negative ? -int64_t{magnitude} : int64_t{magnitude};
    uint32_t count = 1;
    while (count < 8 &&
           (value < -(int64_t{1} << (8 * count - 1)) || value >= (int64_t{1} << (8 * count - 1))))
        ++count;
    if (!output || capacity < count)
        throw ParserException("Destination storage is too small");
    auto bits = static_cast<uint64_t>(value);
    for (uint32_t i = 0; i < count; ++i)
        output[i] = static_cast<uint8_t>(bits >> (8 * (count - 1 - i)));
    return count;
}

bool DecodeInteger(const BerNode& node, int32_t& value, uint32_t tag, IdentifierTag cls) {
    return DecodeNumber(node, value, tag, cls);
}

bool DecodeInteger(const BerNode& node, uint32_t& value, uint32_t tag, IdentifierTag cls) {
    return DecodeNumber(node, value, tag, cls);
}

}  // namespace details

}  // namespace infohub::itut::asn1
