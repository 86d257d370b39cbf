#pragma once
// The MIB's VoIP table: the channels of the SIP device with their gateway
// profiles, SIP transaction counters and RTP counters, indexed by channel.

#include <cstddef>
#include <cstdint>

#include "Tools/InfoHub/SnmpTree.h"

namespace infohub::snmp::callback::channel {

int GetNextSipChannel(size_t& position, itut::asn1::Oid& oid);
// The columns 2 to 34; null for another arc.
SnmpGetCallback VoipColumn(uint32_t arc);

}  // namespace infohub::snmp::callback::channel
