#pragma once
// One SNMP version 1 message (RFC 1157 4.1): decoded from a datagram or
// built as a response and encoded back.

#include <cstdint>

#include "Tools/InfoHub/SnmpGetV1.h"

namespace infohub::snmp {

constexpr uint32_t CommunityCapacity = 256;  // 255 bytes at the most

class SnmpPacketV1 {
public:
    SnmpPacketV1(const uint8_t* data, uint32_t length);
    // The community keeps at most its first 255 bytes.
    SnmpPacketV1(uint32_t version, const rozozi::kstring& community, int32_t requestId,
                 SnmpRequestType type, SnmpErrorStatus status, uint32_t errorIndex);
    SnmpPacketV1(const SnmpPacketV1&) = default;
    SnmpPacketV1& operator=(const SnmpPacketV1&) = default;

    void Parse(const uint8_t* data, uint32_t length);
    VarBindList GetVarBindList() const;
    void SetVarBindList(const VarBindList& bindings);
    uint32_t Encode(uint8_t* destination, uint32_t capacity) const;

    uint32_t version = 0;  // 0 for version 1, carried over unchecked
    // Every octet as received: a NUL is a byte like the others.
    rozozi::kstring community;
    int32_t requestId = 0;
    SnmpRequestType requestType = SnmpRequestType::GetRequest;
    SnmpErrorStatus errorStatus = SnmpErrorStatus::NoError;
    uint32_t errorIndex = 0;  // 0, or the failing binding counted from 1
    itut::asn1::BerNode varBindList;

private:
    SnmpPacketV1() = default;
    void DecodeMessage(const uint8_t* data, uint32_t length);
    void DecodePdu(itut::asn1::BerNode& pdu);
};

}  // namespace infohub::snmp
