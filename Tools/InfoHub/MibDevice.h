#pragma once
// The MIB's device objects: the device table (one row per device, indexed
// by serial number), the per-device channel counts at the head of the typed
// channel subtrees, and the channel-group table of the Ethernet-attached
// modules (indexed by serial and group).

#include <cstddef>
#include <cstdint>

#include "Tools/InfoHub/SnmpGetV1.h"
#include "Tools/InfoHub/SnmpTree.h"

namespace infohub::snmp::callback {

namespace device {

int GetNextDevice(size_t& position, itut::asn1::Oid& oid);
int GetNextGroup(size_t& position, itut::asn1::Oid& oid);

// The columns of the device table by arc (no column 13), the per-type
// channel counts by their subtree arc (1 E1 to 5 SIP), the group columns by
// arc (2 to 7); null for an arc without a column.
SnmpGetCallback DeviceColumn(uint32_t arc);
SnmpGetCallback TypedChannelCount(uint32_t arc);
SnmpGetCallback GroupColumn(uint32_t arc);

namespace details {
// The model description, with the slot modules of an Ethernet-attached box.
rozozi::kstring DeviceModel(uint32_t serial);

// The call-state classes that the state columns count.
enum ChannelState { Idle = 0, Failed = 1, Busy = 2 };
// The channels first to end (not included) whose call status is in the class.
uint32_t CountInState(uint32_t serial, int state, uint32_t first, uint32_t end);
int DeviceType(uint32_t device);
bool IsObx(uint32_t serial);
// A high-impedance board or box: type 1 of a model other than 0, 23, 24.
bool IsHI(uint32_t serial);
// The serial of the first device of type 17 (the SIP device); 0: none.
uint32_t GetVoipDeviceIndex();
// noSuchName unless the serial is in range and in the device cache.
void CheckDeviceIndex(uint32_t serial);
// The device serial and the row of the device (a channel, a link) that are
// the last two arcs of a get, the serial checked; `row` and `Row` name the
// row in the trace lines. noSuchName when either arc is missing or more
// follow. The row's own range is the caller's to check.
struct KDeviceRow {
    uint32_t serial;
    uint32_t row;
};
KDeviceRow ReadDeviceRow(const SnmpGetV1& binding, size_t position, const char* row,
                         const char* Row);
// The device arc of a walk: 0 valid (the position moves past it), 1
// replaced by the next cached serial above it (the arcs from it dropped).
int ReadGetNextDeviceFromOid(size_t& position, itut::asn1::Oid& oid, uint32_t& serial);
}  // namespace details

}  // namespace device

}  // namespace infohub::snmp::callback
