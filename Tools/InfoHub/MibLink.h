#pragma once
// The MIB's link tables: one row per E1/T1 link of every device, and one
// per link of the high-impedance devices for their HI side, indexed by
// device serial and link.

#include <cstddef>
#include <cstdint>

#include "Tools/InfoHub/SnmpTree.h"

namespace infohub::snmp::callback::link {

int GetNextLink(size_t& position, itut::asn1::Oid& oid);
int HIGetNextLink(size_t& position, itut::asn1::Oid& oid);

// The columns by arc; null for an arc without a column.
SnmpGetCallback LinkColumn(uint32_t arc);
SnmpGetCallback HILinkColumn(uint32_t arc);

}  // namespace infohub::snmp::callback::link
