#include "Tools/InfoHub/MibCall.h"

#include <cstring>

#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/MibChannel.h"
#include "Tools/InfoHub/MibDevice.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/SnmpProcessingError.h"

namespace infohub::snmp::callback {

namespace {

using itut::asn1::Oid;

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr uint32_t kLastCall = 5;

KLogger& Log() {
    return tree::Tree().CallbackLogger();
}

[[noreturn]] void NoSuchName() {
    throw SnmpProcessingError(kNoSuchName);
}

int32_t SignalingOf(uint32_t serial, uint32_t channel) {
    int32_t record[3] = {};
    if (vx9GetDeviceConfig(int(serial), kChannelObject + channel, record, sizeof record) !=
        ksSuccess)
        throw SnmpProcessingError(int32_t(SnmpErrorStatus::GenErr));
    return record[0];
}

}  // namespace

namespace call {

namespace details {

struct CallIndex {
    uint32_t serial, channel, call;
};

CallIndex ReadIndexes(const SnmpGetV1& binding, size_t position) {
    const Oid& oid = binding.oid;
    if (position >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for device");
        NoSuchName();
    }
    const uint32_t serial = oid[position];
    device::details::CheckDeviceIndex(serial);
    if (position + 1 >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for channel in device %d", int(serial));
        NoSuchName();
    }
    const uint32_t channel = oid[position + 1];
    if (position + 2 >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for call in channel %d.%d", int(serial),
                    int(channel));
        NoSuchName();
    }
    const uint32_t call = oid[position + 2];
    if (channel >= uint32_t(device::details::DeviceConfig(serial).channels)) {
        Log().Trace("Channel %d.%d is out of range", int(serial), int(channel));
        NoSuchName();
    }
    const int32_t signaling = SignalingOf(serial, channel);
    if (signaling != ksigGsm) {
        Log().Trace("Channel %d.%d is not a GSM channel. Channel signaling: %d", int(serial),
                    int(channel), signaling);
        NoSuchName();
    }
    if (call > kLastCall) {
        Log().Trace("Call %d.%d.%d is out of range", int(serial), int(channel), int(call));
        NoSuchName();
    }
    if (position + 3 < oid.size()) {
        Log().Trace("Call %d.%d.%d is not the last parameter from OID", int(serial), int(channel),
                    int(call));
        NoSuchName();
    }
    return {serial, channel, call};
}

// The first GSM call slot at or after (channel, call) on the device.
bool FindOnDevice(uint32_t serial, uint32_t& channel, uint32_t& call) {
    try {
        const uint32_t count = uint32_t(device::details::DeviceConfig(serial).channels);
        for (;;) {
            while (channel < count &&
                   !channel::details::ChannelTypeIs(serial, channel, channel::details::Gsm)) {
                ++channel;
                call = 0;
            }
            if (channel >= count) {
                Log().Trace("Channel %d.%d out of range, try next device.", int(serial),
                            int(channel));
                return false;
            }
            if (call <= kLastCall)
                return true;
            Log().Trace("GSM call %d.%d.%d out of range, try next channel.", int(serial),
                        int(channel), int(call));
            ++channel;
            call = 0;
        }
    } catch (const KBaseException& e) {
        Log().Trace("Channel %d.%d check error [%s], try next device.", int(serial), int(channel),
                    e.what());
        return false;
    }
}

}  // namespace details

int GetNextGsmCall(size_t& position, Oid& oid) {
    const size_t column = position;
    uint32_t serial = 0, channel = 0, call = 0;
    if (position >= oid.size()) {
        Log().Trace("No device in OID, using first.");
        serial = tree::Tree().LookupNextDevice(0);
    } else {
        serial = oid[position];
        try {
            device::details::CheckDeviceIndex(serial);
            if (position + 1 >= oid.size()) {
                Log().Trace("No channel in OID, using first.");
            } else if (position + 2 >= oid.size()) {
                Log().Trace("No call in OID, using first.");
                channel = oid[position + 1];
            } else {
                channel = oid[position + 1];
                call = oid[position + 2] + 1;
            }
        } catch (const KBaseException& e) {
            Log().Trace(
                "Invalid device %d [%s], searching for first valid and dropping OID values.",
                int(serial), e.what());
            serial = tree::Tree().LookupNextDevice(serial);
            if (serial == 0) {
                Log().Trace("No valid device found, try next tree node.");
                oid.erase(oid.begin() + long(column), oid.end());
                position = column;
                return 1;
            }
        }
    }
    oid.erase(oid.begin() + long(column), oid.end());
    position = column;
    while (serial != 0) {
        if (details::FindOnDevice(serial, channel, call)) {
            oid.insert(oid.end(), {serial, channel, call});
            return 0;
        }
        serial = tree::Tree().LookupNextDevice(serial);
        channel = call = 0;
    }
    Log().Trace("No valid GSM call found, try next tree node.");
    return 1;
}

namespace {

VX9_GSM_CALL Entry(const SnmpGetV1& binding, size_t position) {
    const details::CallIndex at = details::ReadIndexes(binding, position);
    return channel::details::GsmStatus(at.serial, at.channel).Calls[at.call];
}

void Status(SnmpGetV1& b, size_t p) {
    b.SetValue(Entry(b, p).Status);
}
void Mode(SnmpGetV1& b, size_t p) {
    b.SetValue(Entry(b, p).Mode);
}
void Number(SnmpGetV1& b, size_t p) {
    const VX9_GSM_CALL entry = Entry(b, p);
    b.SetValue(std::string(entry.Number, strnlen(entry.Number, sizeof entry.Number)).c_str());
}
void Flags(SnmpGetV1& b, size_t p) {
    b.SetValueBits(int32_t(Entry(b, p).Flags), 7);
}

}  // namespace

SnmpGetCallback GsmCallColumn(uint32_t arc) {
    static const SnmpGetCallback kColumns[] = {&Status, &Mode, &Number, &Flags};
    return arc >= 2 && arc <= 5 ? kColumns[arc - 2] : nullptr;
}

}  // namespace call

namespace device {

namespace {

// A sum over the devices by number, the count read again before each.
template <typename Add>
uint32_t OverAllDevices(Add add) {
    uint32_t sum = 0;
    for (int number = 0; number < details::DeviceCount(); ++number)
        sum += add(uint32_t(number));
    return sum;
}

void Channels(SnmpGetV1& b, size_t) {
    b.SetValue(
        OverAllDevices([](uint32_t n) { return uint32_t(details::DeviceConfig(n).channels); }),
        SnmpIdentifierClass::Gauge32);
}
void Enabled(SnmpGetV1& b, size_t) {
    b.SetValue(
        OverAllDevices([](uint32_t n) { return uint32_t(details::DeviceConfig(n).enabled); }),
        SnmpIdentifierClass::Gauge32);
}
template <int State>
void InState(SnmpGetV1& b, size_t) {
    b.SetValue(OverAllDevices([](uint32_t n) {
                   return details::CountInState(n, State, 0,
                                                uint32_t(details::DeviceConfig(n).channels));
               }),
               SnmpIdentifierClass::Gauge32);
}

}  // namespace

SnmpGetCallback ConsolidatedColumn(uint32_t arc) {
    static const SnmpGetCallback kColumns[] = {&Channels, &Enabled, &InState<details::Idle>,
                                               &InState<details::Failed>, &InState<details::Busy>};
    return arc >= 1 && arc <= 5 ? kColumns[arc - 1] : nullptr;
}

}  // namespace device

}  // namespace infohub::snmp::callback
