#include "Tools/InfoHub/MibLink.h"

#include <cstring>

#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/MibChannel.h"
#include "Tools/InfoHub/MibDevice.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/SnmpProcessingError.h"
#include "VX9/vx9api.h"

namespace infohub::snmp::callback::link {

namespace {

using itut::asn1::Oid;
using rozozi::kstring;

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
constexpr int32_t kGenErr = int32_t(SnmpErrorStatus::GenErr);
constexpr size_t kChannelCountAt = 12;
constexpr size_t kReceivingClockAt = 16;
constexpr size_t kNameAt = 44;

KLogger& Log() {
    return tree::Tree().CallbackLogger();
}

[[noreturn]] void Fail(int32_t status) {
    throw SnmpProcessingError(status);
}

struct LinkRecord {
    uint8_t bytes[kLinkConfigSize];
    int32_t Word(size_t at) const {
        int32_t word;
        memcpy(&word, bytes + at, sizeof word);
        return word;
    }
};

struct Row {
    uint32_t serial;
    uint32_t link;
};

}  // namespace

namespace details {

int16_t LinkAlarmWord(uint32_t serial, uint32_t link, bool hi) {
    VX9_LINK_STATUS status{};
    const int result =
        vx9GetDeviceStatus(int(serial), link + (hi ? kHiLinkOffset : 0), &status, sizeof status);
    if (result != ksSuccess) {
        Log().Trace("Unable to read %s status from link %d.%d: Error %d", hi ? "HI link" : "link",
                    int(serial), int(link), result);
        Fail(kGenErr);
    }
    return int16_t(status.E1);
}

LinkRecord LinkConfig(uint32_t serial, uint32_t link) {
    LinkRecord record{};
    const int result = vx9GetDeviceConfig(int(serial), link, record.bytes, sizeof record.bytes);
    if (result != ksSuccess) {
        Log().Trace("Unable to read link configuration from link %d.%d: Error %d", int(serial),
                    int(link), result);
        Fail(kGenErr);
    }
    return record;
}

uint32_t LinkErrorCounter(uint32_t serial, uint32_t link, uint32_t index) {
    uint32_t counters[kLinkCounterCount] = {};
    const int result =
        vx9GetDeviceStatus(int(serial), kLinkCountersObject + link, counters, kLinkCountersSize);
    if (result != ksSuccess) {
        Log().Trace("Unable to read link error counters from link %d.%d: Error %d", int(serial),
                    int(link), result);
        Fail(kGenErr);
    }
    return counters[index];
}

// The device channels of a link: link times its channel count on.
void LinkChannels(uint32_t serial, uint32_t link, uint32_t& first, uint32_t& end) {
    const uint32_t count = uint32_t(LinkConfig(serial, link).Word(kChannelCountAt));
    first = link * count;
    end = first + count;
}

uint32_t LinkStats(uint32_t serial, uint32_t link, uint32_t index) {
    uint32_t first, end, sum = 0;
    LinkChannels(serial, link, first, end);
    for (uint32_t channel = first; channel < end; ++channel)
        sum += channel::details::ChannelStats(serial, channel, index);
    return sum;
}

void CheckLinkIndex(uint32_t serial, uint32_t link) {
    const int32_t links = device::details::DeviceConfig(serial).links;
    if (links <= 0) {
        Log().Trace("Device %d has no links", int(serial));
        Fail(kNoSuchName);
    }
    if (link >= uint32_t(links)) {
        Log().Trace("Link %d.%d is out of range", int(serial), int(link));
        Fail(kNoSuchName);
    }
}

Row ReadIndexes(const SnmpGetV1& binding, size_t position) {
    const auto [serial, link] = device::details::ReadDeviceRow(binding, position, "link", "Link");
    CheckLinkIndex(serial, link);
    return {serial, link};
}

// Whether a device passed over while moving on has a row: errors skip it.
bool HasFirstRow(uint32_t serial, bool hi) {
    try {
        if (hi && !device::details::IsHI(serial))
            return false;
        CheckLinkIndex(serial, 0);
        return true;
    } catch (const KBaseException&) {
        return false;
    }
}

int GetNextLink(size_t& position, Oid& oid, bool hi) {
    const size_t column = position;
    uint32_t serial = 0;
    uint32_t link = 0;
    bool candidate = false;
    if (position < oid.size()) {
        const int read = device::details::ReadGetNextDeviceFromOid(position, oid, serial);
        if (read == 1 && serial == 0) {
            Log().Trace("No valid device found, try next tree node.");
            oid.erase(oid.begin() + long(column), oid.end());
            position = column;
            return 1;
        }
        if (read == 0 && position < oid.size())
            link = oid[position] + 1;
        candidate = true;
    }
    oid.erase(oid.begin() + long(column), oid.end());
    position = column;
    bool found = false;
    if (candidate) {
        if (hi && !device::details::IsHI(serial)) {
            Log().Trace("Device %d is not HI, try next device.", int(serial));
        } else {
            try {
                CheckLinkIndex(serial, link);
                found = true;
            } catch (const KBaseException& e) {
                Log().Trace("Link %d.%d check error [%s], try next device.", int(serial), int(link),
                            e.what());
            }
        }
    }
    while (!found) {
        serial = tree::Tree().LookupNextDevice(serial);
        link = 0;
        if (serial == 0) {
            Log().Trace("No valid device link found, try next tree node.");
            return 1;
        }
        found = HasFirstRow(serial, hi);
    }
    oid.push_back(serial);
    oid.push_back(link);
    return 0;
}

}  // namespace details

int GetNextLink(size_t& position, Oid& oid) {
    return details::GetNextLink(position, oid, false);
}

int HIGetNextLink(size_t& position, Oid& oid) {
    return details::GetNextLink(position, oid, true);
}

namespace {

using details::ReadIndexes;

void StoreGauge(SnmpGetV1& binding, uint32_t value) {
    binding.SetValue(value, SnmpIdentifierClass::Gauge32);
}

template <bool HI>
void OperStatus(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(int32_t(details::LinkAlarmWord(row.serial, row.link, HI) == 0 ? 1 : 0));
}

template <bool HI>
void Alarm(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValueBits(details::LinkAlarmWord(row.serial, row.link, HI) & 0xFF, 8);
}

void Descr(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    const LinkRecord record = details::LinkConfig(row.serial, row.link);
    const char* name = reinterpret_cast<const char*>(record.bytes + kNameAt);
    b.SetValue(kstring(name, strnlen(name, sizeof record.bytes - kNameAt)).c_str());
}

void Signaling(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(details::LinkConfig(row.serial, row.link).Word(0));
}

template <uint32_t Index>
void ErrorCounter(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    StoreGauge(b, details::LinkErrorCounter(row.serial, row.link, Index));
}

void ChannelCount(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    StoreGauge(b, uint32_t(details::LinkConfig(row.serial, row.link).Word(kChannelCountAt)));
}

template <int State>
void InState(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    uint32_t first, end;
    details::LinkChannels(row.serial, row.link, first, end);
    StoreGauge(b, device::details::CountInState(row.serial, State, first, end));
}

void ReceivingClock(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(details::LinkConfig(row.serial, row.link).Word(kReceivingClockAt));
}

template <uint32_t Index>
void Stats(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    b.SetValue(details::LinkStats(row.serial, row.link, Index), SnmpIdentifierClass::Counter32);
}

void OperatingMode(SnmpGetV1& b, size_t p) {
    const Row row = ReadIndexes(b, p);
    char answer[3] = {};
    const rozozi::fstring query("link.%d.%d.OperatingMode", int(row.serial), int(row.link));
    if (vx9QueryInformation(query.c_str(), answer, sizeof answer) != ksSuccess)
        Fail(kNoSuchName);
    b.SetValue(int32_t(memcmp(answer, "E1", 3) == 0 ? 1 : 0));
}

template <uint32_t... Indexes>
struct Counters {
    static constexpr SnmpGetCallback errors[] = {&ErrorCounter<Indexes>...};
    static constexpr SnmpGetCallback stats[] = {&Stats<Indexes>...};
};
using ErrorCounters = Counters<0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14>;
// Counter 6 has no statistics column.
using StatsCounters = Counters<0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15>;

}  // namespace

SnmpGetCallback LinkColumn(uint32_t arc) {
    switch (arc) {
        case 2:
            return &OperStatus<false>;
        case 3:
            return &Descr;
        case 4:
            return &Signaling;
        case 5:
            return &Alarm<false>;
        case 24:
        case 25:
            return &ChannelCount;
        case 26:
            return &InState<device::details::Idle>;
        case 27:
            return &InState<device::details::Failed>;
        case 28:
            return &InState<device::details::Busy>;
        case 29:
            return &ReceivingClock;
        case 45:
            return &OperatingMode;
        default:
            break;
    }
    if (arc >= 6 && arc <= 20)
        return ErrorCounters::errors[arc - 6];
    if (arc >= 30 && arc <= 44)
        return StatsCounters::stats[arc - 30];
    return nullptr;
}

SnmpGetCallback HILinkColumn(uint32_t arc) {
    return arc == 2 ? &OperStatus<true> : arc == 5 ? &Alarm<true> : nullptr;
}

}  // namespace infohub::snmp::callback::link
