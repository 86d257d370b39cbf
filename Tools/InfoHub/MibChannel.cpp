#include "Tools/InfoHub/MibChannel.h"

#include <cstdlib>
#include <cstring>

#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/MibDevice.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/SnmpProcessingError.h"

namespace infohub::snmp::callback::channel {

namespace {

using itut::asn1::Oid;
using rozozi::kstring;

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr int32_t kGenErr = int32_t(SnmpErrorStatus::GenErr);
constexpr int kQueryAnswerSize = 2048;

KLogger& Log() {
    return tree::Tree().CallbackLogger();
}

[[noreturn]] void Fail(int32_t status) {
    throw SnmpProcessingError(status);
}

int32_t Signaling(uint32_t serial, uint32_t channel) {
    int32_t record[3] = {};
    const int result =
        vx9GetDeviceConfig(int(serial), kChannelObject + channel, record, sizeof record);
    if (result != ksSuccess) {
        Log().Trace("Unable to read channel configuration from channel %d.%d: Error %d",
                    int(serial), int(channel), result);
        Fail(kGenErr);
    }
    return record[0];
}

bool Matches(int type, int32_t signaling) {
    switch (type) {
        case details::E1:
            switch (signaling) {
                case 1:
                case 4:
                case 6:
                case 7:
                case 10:
                case 12:
                case 13:
                case 14:
                case 15:
                case 17:
                case 18:
                case 19:
                    return true;
                default:
                    return false;
            }
        case details::Fxo:
            return signaling == ksigAnalogFxo;
        case details::Fxs:
            return signaling == ksigAnalogFxs;
        case details::Gsm:
            return signaling == ksigGsm;
        case details::Sip:
            return signaling == 8;
        case details::Interconnection:
            return signaling == 20;
        default:
            return false;
    }
}

}  // namespace

namespace details {

void CheckChannelIndex(uint32_t serial, uint32_t channel) {
    const int32_t count = device::details::DeviceConfig(serial).channels;
    if (channel >= uint32_t(count < 0 ? 0 : count)) {
        Log().Trace("Channel %d.%d is out of range", int(serial), int(channel));
        Fail(kNoSuchName);
    }
}

Row ReadIndexes(const SnmpGetV1& binding, size_t position) {
    const auto [serial, channel] =
        device::details::ReadDeviceRow(binding, position, "channel", "Channel");
    CheckChannelIndex(serial, channel);
    return {serial, channel};
}

VX9_CHANNEL_STATUS ChannelStatus(uint32_t serial, uint32_t channel) {
    VX9_CHANNEL_STATUS status{};
    const int result =
        vx9GetDeviceStatus(int(serial), kChannelObject + channel, &status, sizeof status);
    if (result != ksSuccess) {
        Log().Trace("Unable to read channel status from channel %d.%d: Error %d", int(serial),
                    int(channel), result);
        Fail(kGenErr);
    }
    return status;
}

VX9_GSM_CHANNEL_STATUS GsmStatus(uint32_t serial, uint32_t channel) {
    if (Signaling(serial, channel) != ksigGsm) {
        Log().Trace("Unable to read GSM channel status from channel %d.%d: Channel is not GSM",
                    int(serial), int(channel));
        Fail(kNoSuchName);
    }
    VX9_GSM_CHANNEL_STATUS status{};
    const int result =
        vx9GetDeviceStatus(int(serial), kGsmChannelObject + channel, &status, sizeof status);
    if (result != ksSuccess) {
        Log().Trace("Unable to read GSM channel status from channel %d.%d: Error %d", int(serial),
                    int(channel), result);
        Fail(kGenErr);
    }
    return status;
}

uint32_t ChannelStats(uint32_t serial, uint32_t channel, uint32_t index) {
    uint32_t value = 0;
    const int result = vx9GetChannelStats(int(serial), int(channel), index, &value);
    if (result != ksSuccess) {
        Log().Trace(
            "Unable to read channel statistics from channel %d.%d, statistics index %d: "
            "Error %d",
            int(serial), int(channel), int(index), result);
        Fail(kGenErr);
    }
    return value;
}

kstring QueryInformation(const kstring& query) {
    char answer[kQueryAnswerSize];
    answer[0] = '\0';
    if (vx9QueryInformation(query.c_str(), answer, sizeof answer) != ksSuccess)
        Fail(kNoSuchName);
    return kstring(answer, strnlen(answer, sizeof answer));
}

unsigned long long NumberOf(const kstring& text, unsigned long long fallback) {
    const char* start = text.c_str();
    char* end = nullptr;
    const unsigned long long value = strtoull(start, &end, 0);
    return end == start ? fallback : value;
}

bool ChannelTypeIs(uint32_t serial, uint32_t channel, int type) {
    if (type == AnyChannel)
        return true;
    const int32_t signaling = Signaling(serial, channel);
    if (type > Interconnection) {
        Log().Notice(
            "Requested invalid channel type %d, checking channel %d.%d, current "
            "signaling %d",
            type, int(serial), int(channel), signaling);
        Fail(kGenErr);
    }
    if (Matches(type, signaling))
        return true;
    Log().Trace("Channel %d.%d is not of type %d, current signaling: %d", int(serial), int(channel),
                type, signaling);
    return false;
}

// The first channel at or after the given one that the table lists; false
// when the device has none (logged).
bool FindOnDevice(uint32_t serial, uint32_t& channel, int type) {
    try {
        if (type == AnyChannel) {
            CheckChannelIndex(serial, channel);
            return true;
        }
        const uint32_t count = uint32_t(device::details::DeviceConfig(serial).channels);
        while (channel < count && !ChannelTypeIs(serial, channel, type))
            ++channel;
        if (channel < count)
            return true;
        Log().Trace("Channel %d.%d is out of range, try next device.", int(serial), int(count));
    } catch (const KBaseException& e) {
        Log().Trace("Channel %d.%d check error [%s], try next device.", int(serial), int(channel),
                    e.what());
    }
    return false;
}

int GetNextChannel(size_t& position, Oid& oid, int type) {
    const size_t column = position;
    uint32_t serial = 0;
    uint32_t channel = 0;
    if (position >= oid.size()) {
        serial = tree::Tree().LookupNextDevice(0);
    } else {
        serial = oid[position];
        try {
            device::details::CheckDeviceIndex(serial);
            channel = position + 1 < oid.size() ? oid[position + 1] + 1 : 0;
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
        if (FindOnDevice(serial, channel, type)) {
            oid.push_back(serial);
            oid.push_back(channel);
            return 0;
        }
        serial = tree::Tree().LookupNextDevice(serial);
        channel = 0;
    }
    Log().Trace("No valid device channel found, try next tree node.");
    return 1;
}

}  // namespace details

int GetNextChannel(size_t& p, Oid& oid) {
    return details::GetNextChannel(p, oid, details::AnyChannel);
}
int GetNextE1Channel(size_t& p, Oid& oid) {
    return details::GetNextChannel(p, oid, details::E1);
}
int GetNextFxoChannel(size_t& p, Oid& oid) {
    return details::GetNextChannel(p, oid, details::Fxo);
}
int GetNextFxsChannel(size_t& p, Oid& oid) {
    return details::GetNextChannel(p, oid, details::Fxs);
}
int GetNextGsmChannel(size_t& p, Oid& oid) {
    return details::GetNextChannel(p, oid, details::Gsm);
}

namespace {

using details::QueryInformation;
using details::ReadIndexes;
using details::Row;

void StoreGauge(SnmpGetV1& binding, uint32_t value) {
    binding.SetValue(value, SnmpIdentifierClass::Gauge32);
}

kstring Text(const char* field, size_t size) {
    return kstring(field, strnlen(field, size));
}

void SignalingColumn(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(Signaling(row.serial, row.channel));
}
void CallStatusColumn(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(int32_t(details::ChannelStatus(row.serial, row.channel).CallStatus));
}
void AudioStatusColumn(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(int32_t(details::ChannelStatus(row.serial, row.channel).AudioStatus));
}
void EnabledFeaturesColumn(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValueBits(int32_t(details::ChannelStatus(row.serial, row.channel).EnabledFeatures), 12);
}

template <uint32_t Index>
void StatsColumn(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(details::ChannelStats(row.serial, row.channel, Index),
               SnmpIdentifierClass::Counter32);
}

// "Channel.%d.%d.<field>" with the row's serial and channel.
kstring ChannelQuery(const Row& row, const char* field) {
    return QueryInformation(
        rozozi::fstring("Channel.%d.%d.%s", int(row.serial), int(row.channel), field));
}
kstring GsmQuery(const Row& row, const char* field) {
    return QueryInformation(rozozi::fstring("vx9.Status.GSMChannel.%d.%d.%s", int(row.serial),
                                            int(row.channel), field));
}

void DestinationAddress(SnmpGetV1& b, size_t p) {
    b.SetValue(ChannelQuery(ReadIndexes(b, p), "DestinationAddress").c_str());
}
void CallDuration(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(details::NumberOf(ChannelQuery(ReadIndexes(b, p), "CallDuration"), 0)));
}
void Recording(SnmpGetV1& b, size_t p) {
    b.SetValue(int32_t(details::NumberOf(ChannelQuery(ReadIndexes(b, p), "RecordingStatus"), 0)));
}
void AverageCallTime(SnmpGetV1& b, size_t p) {
    StoreGauge(b,
               uint32_t(details::NumberOf(ChannelQuery(ReadIndexes(b, p), "AverageCallTime"), 0)));
}
void OriginAddress(SnmpGetV1& b, size_t p) {
    b.SetValue(ChannelQuery(ReadIndexes(b, p), "OriginAddress").c_str());
}
void CadenceStatus(SnmpGetV1& b, size_t p) {
    b.SetValue(int32_t(details::NumberOf(ChannelQuery(ReadIndexes(b, p), "CadenceStatus"), 0)));
}

// Column 2 of a typed table: the type-specific status word.
template <int Type, uint8_t Bits>
void TypeStatus(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    if (!details::ChannelTypeIs(row.serial, row.channel, Type))
        Fail(kNoSuchName);
    const int32_t word = int32_t(details::ChannelStatus(row.serial, row.channel).AddInfo);
    if (Bits)
        b.SetValueBits(word, Bits);
    else
        b.SetValue(word);
}

VX9_GSM_CHANNEL_STATUS Gsm(const SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    return details::GsmStatus(row.serial, row.channel);
}

void SignalStrength(SnmpGetV1& b, size_t p) {
    StoreGauge(b, Gsm(b, p).SignalStrength);
}
void ErrorRate(SnmpGetV1& b, size_t p) {
    StoreGauge(b, Gsm(b, p).ErrorRate);
}
void RegistryStatus(SnmpGetV1& b, size_t p) {
    b.SetValue(Gsm(b, p).RegistryStatus);
}
void OperName(SnmpGetV1& b, size_t p) {
    const auto status = Gsm(b, p);
    b.SetValue(Text(status.OperatorName, sizeof status.OperatorName).c_str());
}
void UnreadSms(SnmpGetV1& b, size_t p) {
    StoreGauge(b, Gsm(b, p).UnreadSms);
}
void GsmEnabledFeatures(SnmpGetV1& b, size_t p) {
    b.SetValueBits(int32_t(Gsm(b, p).EnabledFeatures), 2);
}
void Imei(SnmpGetV1& b, size_t p) {
    const auto status = Gsm(b, p);
    b.SetValue(Text(status.Imei, sizeof status.Imei).c_str());
}
void Sim(SnmpGetV1& b, size_t p) {
    StoreGauge(b, Gsm(b, p).Sim);
}
void Imsi(SnmpGetV1& b, size_t p) {
    b.SetValue(GsmQuery(ReadIndexes(b, p), "IMSI").c_str());
}
void Iccid(SnmpGetV1& b, size_t p) {
    b.SetValue(GsmQuery(ReadIndexes(b, p), "ICCID").c_str());
}
void Msisdn(SnmpGetV1& b, size_t p) {
    b.SetValue(GsmQuery(ReadIndexes(b, p), "MSISDN").c_str());
}
void CallWaiting(SnmpGetV1& b, size_t p) {
    b.SetValue(int32_t(details::NumberOf(GsmQuery(ReadIndexes(b, p), "CallWaiting"), 2)));
}
void SimCardCount(SnmpGetV1& b, size_t p) {
    StoreGauge(b, uint32_t(details::NumberOf(GsmQuery(ReadIndexes(b, p), "SimCardCount"), 2)));
}

template <uint32_t... Indexes>
struct StatsColumns {
    static constexpr SnmpGetCallback columns[] = {&StatsColumn<Indexes>...};
};
// Arcs 6 to 20; counter 6 has no column.
using Statistics = StatsColumns<0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

}  // namespace

SnmpGetCallback ChannelColumn(uint32_t arc) {
    static const SnmpGetCallback kOthers[] = {&SignalingColumn, &CallStatusColumn,
                                              &AudioStatusColumn, &EnabledFeaturesColumn};
    static const SnmpGetCallback kQueries[] = {&DestinationAddress, &CallDuration,  &Recording,
                                               &AverageCallTime,    &OriginAddress, &CadenceStatus};
    if (arc >= 2 && arc <= 5)
        return kOthers[arc - 2];
    if (arc >= 6 && arc <= 20)
        return Statistics::columns[arc - 6];
    if (arc >= 21 && arc <= 26)
        return kQueries[arc - 21];
    return nullptr;
}

SnmpGetCallback TypedStatusColumn(uint32_t type) {
    switch (type) {
        case details::E1:
            return &TypeStatus<details::E1, 8>;
        case details::Fxo:
            return &TypeStatus<details::Fxo, 0>;
        case details::Fxs:
            return &TypeStatus<details::Fxs, 0>;
        case details::Gsm:
            return &TypeStatus<details::Gsm, 0>;
        default:
            return nullptr;
    }
}

SnmpGetCallback GsmColumn(uint32_t arc) {
    static const SnmpGetCallback kColumns[] = {
        &SignalStrength, &ErrorRate, &RegistryStatus, &OperName, &UnreadSms, &GsmEnabledFeatures,
        &Imei,           &Sim,       &Imsi,           &Iccid,    &Msisdn,    &CallWaiting,
        &SimCardCount};
    return arc >= 3 && arc <= 15 ? kColumns[arc - 3] : nullptr;
}

}  // namespace infohub::snmp::callback::channel
