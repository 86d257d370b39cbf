#pragma once
// One variable binding (RFC 1157 4.1.1 VarBind): the name that a MIB
// operation answers and the value it stores.

#include <cstdint>
#include <vector>

#include "Tools/InfoHub/SnmpTypes.h"

namespace infohub::snmp {

// A binding as it travels: the list of its BER elements (name, value).
using VarBind = std::vector<itut::asn1::BerNode>;
using VarBindList = std::vector<VarBind>;

class SnmpGetV1 {
public:
    SnmpGetV1();
    explicit SnmpGetV1(const VarBind& elements);

    void Decode(const VarBind& elements);
    VarBind Encode() const;

    void SetValue(const char* text);
    void SetValue(int32_t value);
    void SetValue(uint32_t value, SnmpIdentifierClass cls);
    // A BITS pseudo-type (RFC 2578 7.1.4): bit 0 of value is the first
    // named bit, the most significant bit of the first octet.
    void SetValueBits(int32_t value, uint8_t count);
    void SetValueNull();
    void SetValue(const itut::asn1::BerNode& node);

    itut::asn1::Oid oid;
    itut::asn1::BerNode value;
};

}  // namespace infohub::snmp
