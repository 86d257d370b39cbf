#include "Tools/InfoHub/MibDevice.h"

#include <cstring>

#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/MibChannel.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/SnmpProcessingError.h"
#include "VX9/vx9api.h"

namespace infohub::snmp::callback {

namespace {

using itut::asn1::Oid;
using rozozi::kstring;

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr int32_t kGenErr = int32_t(SnmpErrorStatus::GenErr);
constexpr uint32_t kFirstSerial = 99;
constexpr uint32_t kLastSerial = 16777215;
constexpr int kGroupEntries = 16;

KLogger& Log() {
    return tree::Tree().CallbackLogger();
}

[[noreturn]] void Fail(int32_t status) {
    throw SnmpProcessingError(status);
}

void StoreGauge(SnmpGetV1& binding, uint32_t value) {
    binding.SetValue(value, SnmpIdentifierClass::Gauge32);
}

}  // namespace

namespace device {

namespace details {

bool InState(uint32_t call, int state) {
    switch (state) {
        case Idle:
            return call == kcsFree;
        case Failed:
            return call == kcsFail;
        case Busy:
            return call == kcsIncoming || call == kcsOutgoing;
        default:
            return false;
    }
}

int32_t DeviceStatus(uint32_t serial) {
    int32_t ready = 0;
    const int result =
        vx9GetDeviceStatus(int(serial), kDeviceObject + serial, &ready, sizeof ready);
    if (result != ksSuccess) {
        Log().Trace("Unable to read device status from device %d: Error %d", int(serial), result);
        Fail(kGenErr);
    }
    return ready;
}

VX9_OBX_CONFIG ObxConfig(uint32_t serial) {
    VX9_OBX_CONFIG obx{};
    const int result = vx9GetDeviceConfig(int(serial), kObxObject + serial, &obx, sizeof obx);
    if (result != ksSuccess) {
        Log().Trace("Unable to read OBX configuration from device %d: Error %d", int(serial),
                    result);
        Fail(kGenErr);
    }
    return obx;
}

int DeviceType(uint32_t device) {
    const int type = vx9GetDeviceType(int(device));
    if (type < 0) {
        Log().Trace("Unable to read device type from device %d", int(device));
        Fail(kGenErr);
    }
    return type;
}

bool IsObx(uint32_t serial) {
    const int type = DeviceType(serial);
    return type >= 18 && type <= 24;
}

bool IsHI(uint32_t serial) {
    const int model = DeviceConfig(serial).model;
    const int type = DeviceType(serial);
    return (type == 1 && model != 0) || type == 23 || type == 24;
}

uint32_t GetVoipDeviceIndex() {
    const int count = vx9GetDeviceCount();
    for (int number = 0; number < count; ++number)
        if (vx9GetDeviceType(number) == 17)
            return uint32_t(DeviceConfig(uint32_t(number)).serial);
    return 0;
}

bool DeviceIndexRangeIsValid(uint32_t serial) {
    if (serial >= kFirstSerial && serial <= kLastSerial)
        return true;
    Log().Trace("Device %d out of range (99..16.777.215)", int(serial));
    return false;
}

bool DeviceIndexExists(uint32_t serial) {
    try {
        tree::Tree().LookupDeviceIndex(serial);
        return true;
    } catch (const KBaseException& e) {
        Log().Trace("Invalid device %d: %s", int(serial), e.what());
        return false;
    }
}

void CheckDeviceIndex(uint32_t serial) {
    if (!DeviceIndexRangeIsValid(serial) || !DeviceIndexExists(serial))
        Fail(kNoSuchName);
}

KDeviceRow ReadDeviceRow(const SnmpGetV1& binding, size_t position, const char* row,
                         const char* Row) {
    const Oid& oid = binding.oid;
    if (position >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for device");
        Fail(kNoSuchName);
    }
    const uint32_t serial = oid[position];
    CheckDeviceIndex(serial);
    if (position + 1 >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for %s from device %d", row, int(serial));
        Fail(kNoSuchName);
    }
    const uint32_t index = oid[position + 1];
    if (position + 2 < oid.size()) {
        Log().Trace("%s %d.%d is not the last parameter from OID", Row, int(serial), int(index));
        Fail(kNoSuchName);
    }
    return {serial, index};
}

uint32_t ReadIndex(const SnmpGetV1& binding, size_t position) {
    const Oid& oid = binding.oid;
    if (position >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for device");
        Fail(kNoSuchName);
    }
    const uint32_t serial = oid[position];
    if (position + 1 < oid.size()) {
        Log().Trace("Device %d is not the last parameter from OID", int(serial));
        Fail(kNoSuchName);
    }
    CheckDeviceIndex(serial);
    return serial;
}

uint32_t CountInState(uint32_t serial, int state, uint32_t first, uint32_t end) {
    uint32_t count = 0;
    for (uint32_t channel = first; channel < end; ++channel)
        if (InState(channel::details::ChannelStatus(serial, channel).CallStatus, state))
            ++count;
    return count;
}

uint32_t DeviceChannelInState(uint32_t serial, int state) {
    return CountInState(serial, state, 0, uint32_t(DeviceConfig(serial).channels));
}

uint32_t DeviceStats(uint32_t serial, uint32_t index) {
    const uint32_t channels = uint32_t(DeviceConfig(serial).channels);
    uint32_t sum = 0;
    for (uint32_t channel = 0; channel < channels; ++channel)
        sum += channel::details::ChannelStats(serial, channel, index);
    return sum;
}

int GroupCount(const VX9_OBX_CONFIG& obx) {
    int count = 0;
    while (count < kGroupEntries && obx.Groups[count].ChannelCount != 0)
        ++count;
    return count;
}

uint32_t DeviceChannelGroupCount(uint32_t serial) {
    return IsObx(serial) ? uint32_t(GroupCount(ObxConfig(serial))) : 0;
}

uint32_t GroupFirstChannel(const VX9_OBX_CONFIG& obx, uint32_t group) {
    uint32_t first = 0;
    for (uint32_t g = 0; g < group && g < kGroupEntries; ++g)
        first += uint32_t(obx.Groups[g].ChannelCount);
    return first;
}

void CheckGroupIndex(uint32_t serial, uint32_t group, const VX9_OBX_CONFIG& obx) {
    if (obx.Groups[0].ChannelCount == 0) {
        Log().Trace("Device %d has no channel groups", int(serial));
        Fail(kNoSuchName);
    }
    if (group >= uint32_t(GroupCount(obx))) {
        Log().Trace("Group %d.%d is out of range", int(serial), int(group));
        Fail(kNoSuchName);
    }
}

// The slot-module text: one E1 prefix for the framer groups, then the
// analogue and GSM modules.
kstring DeviceModelOBX(uint32_t serial) {
    static const char* const kPrefixes[] = {"", "30E1", "60E1", "60E1/30E1", "60E1/60E1"};
    const VX9_OBX_CONFIG obx = ObxConfig(serial);
    kstring modules;
    int e1Groups = 0;
    for (int g = 0; g < kGroupEntries && obx.Groups[0].ChannelCount != 0; ++g) {
        const auto& group = obx.Groups[g];
        const char* piece = nullptr;
        int size = 1;
        switch (group.Signaling) {
            case ksigAnalogFxs:
                piece = "8FXS", size = 8;
                break;
            case ksigGsm:
                piece = "2GSM", size = 2;
                break;
            case ksigAnalogFxo:
                piece = "4FXO", size = 4;
                break;
            default:
                ++e1Groups;
                break;
        }
        for (int n = 0; piece && n < group.ChannelCount / size; ++n)
            modules += (modules.empty() ? "" : "/") + kstring(piece);
        if (g + 1 < kGroupEntries && obx.Groups[g + 1].ChannelCount == 0)
            break;
    }
    if (e1Groups < 1 || e1Groups > 4)
        return modules;
    return kstring(kPrefixes[e1Groups]) + (modules.empty() ? "" : "/") + modules;
}

// Descriptions by device type (rows) and model (columns 0 to 3); null: none.
const char* const kModels[25][4] = {
    {"E1 600 (old model)", "E1 600 PCI", "E1 600 PCI-Ex", nullptr},
    {"FXO 80", "FXO 80 HI", "FXO 160 HI", "FXO 240 HI"},
    {"QConf 240 PCI", "QConf 120 PCI", "QConf 240 PCI-Ex", "QConf 120 PCI-Ex"},
    {"QPR 300 V1", "QPR 300", "QPR 300 PCI", "QPR 300 PCI-Ex"},
    {nullptr, "E1 GW 640 PCI", "E1 GW 640 PCI-Ex", nullptr},
    {"FXO VoIP 180", nullptr, nullptr, nullptr},
    {nullptr, "E1 IP PCI", "E1 IP PCI-Ex", nullptr},
    {"E1 SPX", "E1 SPX PCI", "E1 SPX PCI-Ex", nullptr},
    {nullptr, "QGWIP PCI", "QGWIP PCI-Ex", nullptr},
    {nullptr, "FXS 300 PCI", "FXS 300 PCI-Ex", nullptr},
    {"FXS SPX 300", "FXS SPX 300 PCI", "FXS SPX 300 PCI-Ex", nullptr},
    {"GSM PCI", "GSM PCI-Ex", nullptr, nullptr},
    {"GSM SPX PCI", "GSM SPX PCI-Ex", nullptr, nullptr},
    {"E1 AdHoc 100 PCI", "E1 AdHoc 100 PCI-Ex", "E1 AdHoc 240 PCI", "E1 AdHoc 240 PCI-Ex"},
    {"GSM USB V1", "GSM USB V2", nullptr, nullptr},
    {"GSM USB SPX V1", "GSM USB SPX V2", nullptr, nullptr},
    {"E1 FXS SPX PCI", "E1 FXS SPX PCI-Ex", nullptr, nullptr},
    {"VoIP", "VoIP", "VoIP", "VoIP"},
    {"OBX E1 CTI", "OBX E1 SPX", nullptr, nullptr},
    {"OBX FXO CTI", "OBX FXO SPX", nullptr, nullptr},
    {"OBX FXS CTI", "OBX FXS SPX", nullptr, nullptr},
    {"OBX GSM CTI", "OBX GSM SPX", nullptr, nullptr},
    {"OBX MODULAR CTI", "OBX MODULAR SPX", nullptr, nullptr},
    {"OBX FXO HI CTI", "OBX FXO HI SPX", nullptr, nullptr},
    {"OBX E1 HI CTI", "OBX E1 HI SPX", nullptr, nullptr},
};

const char* Description(int type, int model) {
    if (type == 17)
        return "VoIP";
    if (type == 13 && model == 4)
        return "E1 AdHoc 400 PCI";
    if (type == 13 && model == 5)
        return "E1 AdHoc 400 PCI-Ex";
    if (type < 0 || type > 24 || model < 0 || model > 3)
        return nullptr;
    return kModels[type][model];
}

kstring DeviceModel(uint32_t serial) {
    const int type = DeviceType(serial);
    const int model = DeviceConfig(serial).model;
    const char* text = Description(type, model);
    if (!text)
        return rozozi::fstring("Unknown device type %d, model %d", type, model);
    kstring description = text;
    if (type >= 18 && type <= 24)
        description += " [" + DeviceModelOBX(serial) + "]";
    return description;
}

int ReadGetNextDeviceFromOid(size_t& position, Oid& oid, uint32_t& serial) {
    serial = oid[position];
    try {
        CheckDeviceIndex(serial);
        ++position;
        return 0;
    } catch (const KBaseException& e) {
        Log().Trace("Invalid device %d [%s], searching for first valid and dropping OID values.",
                    int(serial), e.what());
        serial = tree::Tree().LookupNextDevice(serial);
        oid.erase(oid.begin() + long(position), oid.end());
        return 1;
    }
}

}  // namespace details

// ---- Row walks --------------------------------------------------------------

int GetNextDevice(size_t& position, Oid& oid) {
    uint32_t previous = 0;
    if (position < oid.size()) {
        previous = oid[position];
        oid.erase(oid.begin() + long(position), oid.end());
    }
    const uint32_t next = tree::Tree().LookupNextDevice(previous);
    if (next == 0) {
        Log().Trace("No device match, try next tree node.");
        return 1;
    }
    oid.push_back(next);
    return 0;
}

int GetNextGroup(size_t& position, Oid& oid) {
    uint32_t serial = 0;
    uint32_t group = 0;
    const size_t column = position;
    if (position < oid.size()) {
        const int read = details::ReadGetNextDeviceFromOid(position, oid, serial);
        if (read == 1 && serial == 0) {
            Log().Trace("No valid device found, try next tree node.");
            oid.erase(oid.begin() + long(column), oid.end());
            position = column;
            return 1;
        }
        if (read == 0)
            group = position < oid.size() ? oid[position] + 1 : 0;
    } else {
        serial = tree::Tree().LookupNextDevice(0);
    }
    oid.erase(oid.begin() + long(column), oid.end());
    position = column;
    while (serial != 0) {
        try {
            if (details::IsObx(serial)) {
                const VX9_OBX_CONFIG obx = details::ObxConfig(serial);
                details::CheckGroupIndex(serial, group, obx);
                oid.push_back(serial);
                oid.push_back(group);
                return 0;
            }
        } catch (const KBaseException& e) {
            Log().Trace("Channel Group %d.%d check error [%s], try next device.", int(serial),
                        int(group), e.what());
        }
        serial = tree::Tree().LookupNextDevice(serial);
        group = 0;
    }
    Log().Trace("No valid device group found, try next tree node.");
    return 1;
}

// ---- Columns ----------------------------------------------------------------

namespace {

using details::DeviceConfig;
using details::ReadIndex;

template <uint32_t Index>
void StatsColumn(SnmpGetV1& binding, size_t position) {
    binding.SetValue(details::DeviceStats(ReadIndex(binding, position), Index),
                     SnmpIdentifierClass::Counter32);
}

template <int State>
void StateColumn(SnmpGetV1& binding, size_t position) {
    StoreGauge(binding, details::DeviceChannelInState(ReadIndex(binding, position), State));
}

void DeviceSerial(SnmpGetV1& b, size_t p) {
    StoreGauge(b, ReadIndex(b, p));
}
void DeviceIndex(SnmpGetV1& b, size_t p) {
    StoreGauge(b, tree::Tree().LookupDeviceIndex(ReadIndex(b, p)));
}
void DeviceDescr(SnmpGetV1& b, size_t p) {
    b.SetValue(details::DeviceModel(ReadIndex(b, p)).c_str());
}
void DeviceOperStatus(SnmpGetV1& b, size_t p) {
    b.SetValue(details::DeviceStatus(ReadIndex(b, p)));
}
void DeviceTypeColumn(SnmpGetV1& b, size_t p) {
    b.SetValue(int32_t(details::DeviceType(ReadIndex(b, p))));
}
void DeviceModelColumn(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(DeviceConfig(ReadIndex(b, p)).model));
}
void DeviceLinkCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(DeviceConfig(ReadIndex(b, p)).links));
}
void DeviceChannelCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(DeviceConfig(ReadIndex(b, p)).channels));
}
void DeviceChannelCountEnabled(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(DeviceConfig(ReadIndex(b, p)).enabled));
}
void DeviceChannelGroupCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, details::DeviceChannelGroupCount(ReadIndex(b, p)));
}
void DeviceObxIP(SnmpGetV1& b, size_t p) {
    const uint32_t serial = ReadIndex(b, p);
    if (!details::IsObx(serial)) {
        b.SetValue("");
        return;
    }
    const VX9_OBX_CONFIG obx = details::ObxConfig(serial);
    b.SetValue(kstring(obx.Address, strnlen(obx.Address, sizeof obx.Address)).c_str());
}

// The channels of an Ethernet-attached box's groups of one signalling.
uint32_t ObxChannels(uint32_t serial, int32_t signaling) {
    const VX9_OBX_CONFIG obx = details::ObxConfig(serial);
    uint32_t sum = 0;
    for (const auto& group : obx.Groups)
        if (group.Signaling == signaling)
            sum += uint32_t(group.ChannelCount);
    return sum;
}

// A box's channels of one signalling, or the whole device for its types.
uint32_t TypedChannels(uint32_t serial, int32_t signaling, std::initializer_list<int> types) {
    if (details::IsObx(serial))
        return ObxChannels(serial, signaling);
    const int type = details::DeviceType(serial);
    for (const int t : types)
        if (t == type)
            return uint32_t(DeviceConfig(serial).channels);
    return 0;
}

void E1ChannelCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, 30u * uint32_t(DeviceConfig(ReadIndex(b, p)).links));
}
void FxoChannelCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, TypedChannels(ReadIndex(b, p), ksigAnalogFxo, {1, 5}));
}
void FxsChannelCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, TypedChannels(ReadIndex(b, p), ksigAnalogFxs, {9, 10, 16}));
}
void GsmChannelCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, TypedChannels(ReadIndex(b, p), ksigGsm, {}));
}
void SipChannelCount(SnmpGetV1& b, size_t) {
    const uint32_t serial = details::GetVoipDeviceIndex();
    StoreGauge(b, serial ? uint32_t(DeviceConfig(serial).channels) : 0u);
}

// The two-arc group index of a get.
struct GroupIndex {
    uint32_t serial;
    uint32_t group;
    VX9_OBX_CONFIG obx;
};

GroupIndex ReadGroupIndexes(const SnmpGetV1& binding, size_t position) {
    const Oid& oid = binding.oid;
    if (position >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for device");
        Fail(kNoSuchName);
    }
    const uint32_t serial = oid[position];
    details::CheckDeviceIndex(serial);
    if (position + 1 >= oid.size()) {
        Log().Trace("Reached the end of OID, searching for group from device %d", int(serial));
        Fail(kNoSuchName);
    }
    const uint32_t group = oid[position + 1];
    if (position + 2 < oid.size()) {
        Log().Trace("Group %d.%d is not the last parameter from OID", int(serial), int(group));
        Fail(kNoSuchName);
    }
    GroupIndex index{serial, group, details::ObxConfig(serial)};
    details::CheckGroupIndex(serial, group, index.obx);
    return index;
}

void GroupType(SnmpGetV1& b, size_t p) {
    const GroupIndex at = ReadGroupIndexes(b, p);
    const int32_t signaling = at.obx.Groups[at.group].Signaling;
    if (signaling < 0) {
        Log().Trace("Unable to read device type from device %d", int(at.serial));
        Fail(kGenErr);
    }
    b.SetValue(signaling);
}
void GroupFirstChannel(SnmpGetV1& b, size_t p) {
    const GroupIndex at = ReadGroupIndexes(b, p);
    b.SetValue(int32_t(details::GroupFirstChannel(at.obx, at.group)));
}
void GroupChannelCount(SnmpGetV1& b, size_t p) {
    const GroupIndex at = ReadGroupIndexes(b, p);
    StoreGauge(b, uint32_t(at.obx.Groups[at.group].ChannelCount));
}
template <int State>
void GroupInState(SnmpGetV1& b, size_t p) {
    const GroupIndex at = ReadGroupIndexes(b, p);
    const uint32_t first = details::GroupFirstChannel(at.obx, at.group);
    StoreGauge(b, details::CountInState(at.serial, State, first,
                                        first + uint32_t(at.obx.Groups[at.group].ChannelCount)));
}

}  // namespace

SnmpGetCallback DeviceColumn(uint32_t arc) {
    static const SnmpGetCallback kColumns[31] = {
        nullptr,
        &DeviceSerial,
        &DeviceIndex,
        &DeviceDescr,
        &DeviceOperStatus,
        &DeviceTypeColumn,
        &DeviceModelColumn,
        &DeviceLinkCount,
        &DeviceChannelCount,
        &DeviceChannelCountEnabled,
        &StateColumn<details::Idle>,
        &StateColumn<details::Failed>,
        &StateColumn<details::Busy>,
        nullptr,
        &DeviceChannelGroupCount,
        &StatsColumn<0>,
        &StatsColumn<1>,
        &StatsColumn<2>,
        &StatsColumn<3>,
        &StatsColumn<4>,
        &StatsColumn<5>,
        // Counter 6 has no column.
        &StatsColumn<7>,
        &StatsColumn<8>,
        &StatsColumn<9>,
        &StatsColumn<10>,
        &StatsColumn<11>,
        &StatsColumn<12>,
        &StatsColumn<13>,
        &StatsColumn<14>,
        &StatsColumn<15>,
        &DeviceObxIP,
    };
    return arc < 31 ? kColumns[arc] : nullptr;
}

SnmpGetCallback TypedChannelCount(uint32_t arc) {
    static const SnmpGetCallback kCounts[6] = {nullptr,          &E1ChannelCount,
                                               &FxoChannelCount, &FxsChannelCount,
                                               &GsmChannelCount, &SipChannelCount};
    return arc < 6 ? kCounts[arc] : nullptr;
}

SnmpGetCallback GroupColumn(uint32_t arc) {
    static const SnmpGetCallback kColumns[8] = {nullptr,
                                                nullptr,
                                                &GroupType,
                                                &GroupFirstChannel,
                                                &GroupChannelCount,
                                                &GroupInState<details::Idle>,
                                                &GroupInState<details::Failed>,
                                                &GroupInState<details::Busy>};
    return arc < 8 ? kColumns[arc] : nullptr;
}

}  // namespace device

}  // namespace infohub::snmp::callback
