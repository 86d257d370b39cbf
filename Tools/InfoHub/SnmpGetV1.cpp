#include "Tools/InfoHub/SnmpGetV1.h"

#include "Tools/InfoHub/SnmpError.h"

namespace infohub::snmp {

using itut::asn1::BerNode;
using itut::asn1::IdentifierTag;
namespace tag = itut::asn1::tag;

namespace {
constexpr uint32_t BindingElements = 2;  // name, value
constexpr uint32_t ValueBits = 32;
}  // namespace

SnmpGetV1::SnmpGetV1() : value(Asn1Parser.EncodeNull()) {}

SnmpGetV1::SnmpGetV1(const VarBind& elements) {
    Decode(elements);
}

void SnmpGetV1::Decode(const VarBind& elements) {
    if (elements.size() != BindingElements)
        throw SnmpError("Invalid SEQUENCE for GET");
    try {
        Asn1Parser.DecodeOid(elements[0], oid);
    } catch (const KBaseException& e) {
        // A name that failed to decode must not leave the previous
        // binding's name behind in a reused binding.
        oid.clear();
        throw SnmpError("%s", e.what());
    }
    value = elements[1];
}

VarBind SnmpGetV1::Encode() const {
    return {Asn1Parser.EncodeOid(oid), value};
}

void SnmpGetV1::SetValue(const char* text) {
    value = Asn1Parser.EncodeString(text, tag::OctetString, IdentifierTag::Universal);
}

void SnmpGetV1::SetValue(int32_t number) {
    value = Asn1Parser.EncodeInteger(number, tag::Integer, IdentifierTag::Universal);
}

void SnmpGetV1::SetValue(uint32_t number, SnmpIdentifierClass cls) {
    value =
        Asn1Parser.EncodeUnsigned(number, static_cast<uint32_t>(cls), IdentifierTag::Application);
}

void SnmpGetV1::SetValueBits(int32_t number, uint8_t count) {
    uint8_t octets[(255 + 7) / 8] = {};
    auto bits = static_cast<uint32_t>(number);
    for (uint32_t k = 0; k < count && k < ValueBits; ++k)
        if (bits & (1u << k))
            octets[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
    value = Asn1Parser.Encode(octets, (count + 7u) / 8, tag::OctetString, IdentifierTag::Universal,
                              true);
}

void SnmpGetV1::SetValueNull() {
    value = Asn1Parser.EncodeNull();
}

void SnmpGetV1::SetValue(const BerNode& node) {
    value = node;
}

}  // namespace infohub::snmp
