#include "Tools/InfoHub/MibScalars.h"

#include <cstdlib>
#include <cstring>

#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/SnmpProcessingError.h"
#include "Tools/InfoHub/SnmpTree.h"
#include "VX9/vx9api.h"

namespace infohub::snmp::callback {

namespace {

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr int32_t kGenErr = int32_t(SnmpErrorStatus::GenErr);

// The API's description of itself: four version numbers, two words, then
// the version text.
struct ApiRecord {
    uint32_t major, minor, build, revision, unused[2];
    char text[kApiConfigSize - 24];
};
static_assert(sizeof(ApiRecord) == kApiConfigSize);

ApiRecord ApiConfig() {
    ApiRecord record{};
    if (vx9GetDeviceConfig(0, kApiConfigObject, &record, sizeof record) != ksSuccess) {
        tree::Tree().CallbackLogger().Trace("Unable to read API configuration");
        throw SnmpProcessingError(kGenErr);
    }
    return record;
}

void StoreGauge(SnmpGetV1& binding, uint32_t value) {
    binding.SetValue(value, SnmpIdentifierClass::Gauge32);
}

}  // namespace

namespace vx9 {

void VersionMajor(SnmpGetV1& binding, size_t) {
    StoreGauge(binding, ApiConfig().major);
}
void VersionMinor(SnmpGetV1& binding, size_t) {
    StoreGauge(binding, ApiConfig().minor);
}
void VersionBuild(SnmpGetV1& binding, size_t) {
    StoreGauge(binding, ApiConfig().build);
}
void VersionRevision(SnmpGetV1& binding, size_t) {
    StoreGauge(binding, ApiConfig().revision);
}
void VersionString(SnmpGetV1& binding, size_t) {
    const ApiRecord record = ApiConfig();
    binding.SetValue(std::string(record.text, strnlen(record.text, sizeof record.text)).c_str());
}

void R2Country(SnmpGetV1& binding, size_t) {
    // The country numbers 0 to 5 fit two characters.
    char answer[3] = {};
    if (vx9QueryInformation("vx9.Config.Api.R2Country", answer, sizeof answer) != ksSuccess)
        throw SnmpProcessingError(kNoSuchName);
    char* end = nullptr;
    const unsigned long value = strtoul(answer, &end, 0);
    // 6, outside the list of countries, for an answer that is not a number.
    binding.SetValue(int32_t(end == answer ? 6 : value));
}

}  // namespace vx9

namespace device {

namespace details {

int DeviceCount() {
    const int count = vx9GetDeviceCount();
    if (count <= 0) {
        tree::Tree().CallbackLogger().Trace("Device count error, not connected with vx9server?");
        throw SnmpProcessingError(kGenErr);
    }
    return count;
}

DeviceRecord DeviceConfig(uint32_t device) {
    DeviceRecord record{};
    const int result =
        vx9GetDeviceConfig(int(device), kDeviceObject + device, &record, sizeof record);
    if (result != ksSuccess) {
        tree::Tree().CallbackLogger().Trace(
            "Unable to read device configuration from device %d: Error %d", int(device), result);
        throw SnmpProcessingError(kGenErr);
    }
    return record;
}

}  // namespace details

void DeviceCount(SnmpGetV1& binding, size_t) {
    StoreGauge(binding, uint32_t(details::DeviceCount()));
}

}  // namespace device

}  // namespace infohub::snmp::callback
