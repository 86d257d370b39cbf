#pragma once
// The MIB's channel tables: the general table of every channel of every
// device and the typed tables (E1, FXO, FXS, GSM) of the channels whose
// signalling is of that kind, indexed by device serial and channel.

#include <cstddef>
#include <cstdint>

#include "Tools/InfoHub/SnmpTree.h"
#include "VX9/vx9api.h"

namespace infohub::snmp::callback::channel {

int GetNextChannel(size_t& position, itut::asn1::Oid& oid);
int GetNextE1Channel(size_t& position, itut::asn1::Oid& oid);
int GetNextFxoChannel(size_t& position, itut::asn1::Oid& oid);
int GetNextFxsChannel(size_t& position, itut::asn1::Oid& oid);
int GetNextGsmChannel(size_t& position, itut::asn1::Oid& oid);

// The columns by arc; null for an arc without a column. The typed tables
// are 1 E1, 2 FXO, 3 FXS, 4 GSM.
SnmpGetCallback ChannelColumn(uint32_t arc);
SnmpGetCallback TypedStatusColumn(uint32_t type);
SnmpGetCallback GsmColumn(uint32_t arc);

namespace details {

enum SnmpChannelType {
    AnyChannel = 0,
    E1 = 1,
    Fxo = 2,
    Fxs = 3,
    Gsm = 4,
    Sip = 5,
    Interconnection = 6
};

struct Row {
    uint32_t serial;
    uint32_t channel;
};

// The two-arc index of a get, checked.
Row ReadIndexes(const SnmpGetV1& binding, size_t position);
void CheckChannelIndex(uint32_t serial, uint32_t channel);
VX9_CHANNEL_STATUS ChannelStatus(uint32_t serial, uint32_t channel);
VX9_GSM_CHANNEL_STATUS GsmStatus(uint32_t serial, uint32_t channel);
// One of a channel's 16 counters; genErr when the API refuses it.
uint32_t ChannelStats(uint32_t serial, uint32_t channel, uint32_t index);
// The API's text query; noSuchName when it fails.
rozozi::kstring QueryInformation(const rozozi::kstring& query);
// A number as the query columns read one: automatic base, leading blanks
// and a sign allowed, the rest ignored; the default when none begins it.
unsigned long long NumberOf(const rozozi::kstring& text, unsigned long long fallback);
int GetNextChannel(size_t& position, itut::asn1::Oid& oid, int type);
// Whether the channel's signalling is of the type (any channel for 0).
bool ChannelTypeIs(uint32_t serial, uint32_t channel, int type);

}  // namespace details

}  // namespace infohub::snmp::callback::channel
