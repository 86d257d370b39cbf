#pragma once
// The BER codec of the SNMP agent (ITU-T X.690, definite lengths only).
// Stateless: every operation works on the elements it is given.

#include <cstdint>
#include <vector>

#include "ROzozi/KBaseException.h"
#include "ROzozi/kstring.h"
#include "Tools/InfoHub/BerNode.h"

namespace infohub::itut::asn1 {

class Parser;
using ParserException = KTemplateException<Parser>;

// Object identifiers are the list of their BER sub-identifiers: the first
// one is the combined value of the first two arcs (43 for 1.3).
using Oid = std::vector<uint32_t>;

class Parser {
public:
    BerNode Parse(const uint8_t* data, uint32_t size) const;
    BerNode ParseNext(BerNode& parent) const;
    std::vector<BerNode> DecodeSequence(BerNode& node) const;

    void DecodeOid(const BerNode& node, Oid& oid) const;
    // The contents whole, NULs and all, of at most capacity - 1 octets.
    void DecodeString(const BerNode& node, rozozi::kstring& text, uint32_t capacity) const;
    // The same as C text, NUL-filled: a NUL in the contents ends what a
    // reader of the text sees.
    void DecodeString(const BerNode& node, char* destination, uint32_t capacity) const;
    bool DecodeInteger(const BerNode& node, int32_t& value, uint32_t tag, IdentifierTag cls) const;
    bool DecodeUnsigned(const BerNode& node, uint32_t& value, uint32_t tag,
                        IdentifierTag cls) const;

    BerNode Encode(const uint8_t* contents, uint32_t length, uint32_t tag, IdentifierTag cls,
                   bool primitive) const;
    BerNode EncodeNull() const;
    BerNode EncodeSequence(const std::vector<BerNode>& children, uint32_t tag,
                           IdentifierTag cls) const;
    BerNode EncodeOid(const Oid& oid) const;
    BerNode EncodeInteger(int32_t value, uint32_t tag, IdentifierTag cls) const;
    BerNode EncodeUnsigned(uint32_t value, uint32_t tag, IdentifierTag cls) const;
    BerNode EncodeString(const char* text, uint32_t tag, IdentifierTag cls) const;
    // Every octet of the text, NULs included.
    BerNode EncodeString(const rozozi::kstring& text, uint32_t tag, IdentifierTag cls) const;
};

namespace details {
uint32_t EncodeLength(uint32_t length, uint8_t* output, uint32_t capacity);
uint32_t EncodeIdentifier(uint32_t tag, IdentifierTag cls, bool primitive, uint8_t* output,
                          uint32_t capacity);
uint32_t EncodeInteger(uint32_t magnitude, bool negative, uint8_t* output, uint32_t capacity);
bool DecodeInteger(const BerNode& node, int32_t& value, uint32_t tag, IdentifierTag cls);
bool DecodeInteger(const BerNode& node, uint32_t& value, uint32_t tag, IdentifierTag cls);
}  // namespace details

}  // namespace infohub::itut::asn1
