#pragma once
// The MIB's GSM call table (six call slots per GSM channel, indexed by
// device serial, channel and call) and the channel totals over all devices.

#include <cstddef>
#include <cstdint>

#include "Tools/InfoHub/SnmpTree.h"

namespace infohub::snmp::callback {

namespace call {
int GetNextGsmCall(size_t& position, itut::asn1::Oid& oid);
// The columns 2 to 5; null for another arc.
SnmpGetCallback GsmCallColumn(uint32_t arc);
}  // namespace call

namespace device {
// The totals .2.1.3.1.1 to .5; null for another arc.
SnmpGetCallback ConsolidatedColumn(uint32_t arc);
}  // namespace device

}  // namespace infohub::snmp::callback
