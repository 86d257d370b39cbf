#include "Tools/InfoHub/SnmpTypes.h"

namespace infohub::snmp {

namespace {

template <typename Enum, size_t N>
const char* NameOf(Enum value, const char* const (&names)[N]) {
    auto index = static_cast<size_t>(value);
    return index < N ? names[index] : "Unknown";
}

}  // namespace

const itut::asn1::Parser Asn1Parser;

const char* ToName(SnmpRequestType type) {
    static const char* const names[] = {"GetRequest", "GetNextRequest", "GetResponse", "SetRequest",
                                        "Trap"};
    return NameOf(type, names);
}

const char* ToName(SnmpErrorStatus status) {
    static const char* const names[] = {"noError",  "tooBig",   "noSuchName",
                                        "badValue", "readOnly", "genErr"};
    return NameOf(status, names);
}

const char* ToName(SnmpIdentifierClass cls) {
    static const char* const names[] = {"Unknown", "Counter32", "Gauge32", "TimeTicks"};
    return NameOf(cls, names);
}

}  // namespace infohub::snmp
