#pragma once
// One BER element (ITU-T X.690) of an SNMP datagram, held by value in a
// fixed buffer of the size of one datagram.

#include <cstdint>
#include <cstring>

namespace infohub::itut::asn1 {

// X.690 8.1.2.2: the class in the top two bits of the identifier octet.
enum class IdentifierTag : uint8_t {
    Universal = 0,
    Application = 1,
    ContextSpecific = 2,
    Private = 3,
};
const char* ToName(IdentifierTag tagClass);

// Universal tag numbers that the codec treats specially.
namespace tag {
constexpr uint32_t Integer = 2;
constexpr uint32_t BitString = 3;
constexpr uint32_t OctetString = 4;
constexpr uint32_t Null = 5;
constexpr uint32_t ObjectIdentifier = 6;
constexpr uint32_t Utf8String = 12;
constexpr uint32_t Sequence = 16;
constexpr uint32_t UniversalString = 28;
}  // namespace tag

// The largest element, decoded or encoded: one SNMP datagram.
constexpr uint32_t MaxNodeSize = 1500;

// An all-zero node (encoded length 0) stands for an absent element and
// contributes no octets where it is concatenated.
struct BerNode {
    uint32_t tagNumber = 0;
    IdentifierTag tagClass = IdentifierTag::Universal;
    bool primitive = false;
    int32_t encodedLength = 0;  // identifier, length and contents octets
    uint32_t contentsLength = 0;
    uint32_t readPosition = 0;  // next child within the contents
    uint32_t headerLength = 0;  // where the contents begin in the buffer
    uint8_t buffer[MaxNodeSize] = {};

    // Null for an absent element and for NULL: there are no contents.
    const uint8_t* Contents() const { return contentsLength ? buffer + headerLength : nullptr; }
    bool IsAbsent() const { return encodedLength == 0; }
    bool Is(uint32_t number, IdentifierTag cls) const {
        return tagNumber == number && tagClass == cls;
    }
};

}  // namespace infohub::itut::asn1
