#pragma once
// The SNMP version 1 vocabulary (RFC 1157) and the codec shared by the
// message classes.

#include <cstdint>

#include "Tools/InfoHub/Parser.h"

namespace infohub::snmp {

// The PDU type: the context-specific tag number of the PDU element.
enum class SnmpRequestType : uint32_t {
    GetRequest = 0,
    GetNextRequest = 1,
    GetResponse = 2,
    SetRequest = 3,
    Trap = 4,
};
constexpr uint32_t SnmpRequestTypeCount = 5;
const char* ToName(SnmpRequestType type);

// RFC 1157 4.1.1: error-status.
enum class SnmpErrorStatus : uint32_t {
    NoError = 0,
    TooBig = 1,
    NoSuchName = 2,
    BadValue = 3,
    ReadOnly = 4,
    GenErr = 5,
};
const char* ToName(SnmpErrorStatus status);

// The application-class tag under which an unsigned value is encoded
// (RFC 1155 3.2.3).
enum class SnmpIdentifierClass : uint32_t {
    Counter32 = 1,
    Gauge32 = 2,
    TimeTicks = 3,
};
const char* ToName(SnmpIdentifierClass cls);

extern const itut::asn1::Parser Asn1Parser;

}  // namespace infohub::snmp
