#pragma once
// The MIB's scalars about the API itself and the device count: each reads
// its value through the client library and stores it with its SNMP type.

#include <cstddef>

#include "Tools/InfoHub/SnmpGetV1.h"

namespace infohub::snmp::callback {

namespace vx9 {
void VersionMajor(SnmpGetV1& binding, size_t position);
void VersionMinor(SnmpGetV1& binding, size_t position);
void VersionBuild(SnmpGetV1& binding, size_t position);
void VersionRevision(SnmpGetV1& binding, size_t position);
void VersionString(SnmpGetV1& binding, size_t position);
void R2Country(SnmpGetV1& binding, size_t position);
}  // namespace vx9

namespace device {
void DeviceCount(SnmpGetV1& binding, size_t position);

namespace details {
// The API's device count; genErr when there is none (no API connection).
int DeviceCount();
// A device's configuration record; genErr when the API refuses it.
struct DeviceRecord {
    int32_t model, serial, reserved, links, channels, enabled, voip;
};
DeviceRecord DeviceConfig(uint32_t device);
}  // namespace details
}  // namespace device

}  // namespace infohub::snmp::callback
