// The status queries: a device's readiness, a link's alarm word, channel
// states and error counters, a channel's call state and the device's totals
// by call state, a GSM channel's radio and call state, the channel counters.
#include <cstring>

#include "ROzozi/KHostSystem.h"
#include "Tools/InfoHub/ApiCodes.h"
#include "Tools/InfoHub/InfoHub.h"

namespace infohub {

using rozozi::kstring;

namespace {

int Number(const std::string& text) {
    return KHostSystem::AtoI(text.c_str());
}

// A text field of a record, up to its first NUL and never beyond its size.
kstring Text(const char* field, size_t size) {
    return kstring(field, strnlen(field, size));
}

template <typename... Names>
bool Is(const kstring& field, Names... names) {
    return ((field == names) || ...);
}

// The fields that the API answers itself, with the query it is asked.
struct PassedOnField {
    const char* name;
    const char* alias;
    const char* query;
};

constexpr PassedOnField kPassedOnFields[] = {
    {"DialNumber", "8", "DestinationAddress"},    {"DestinationAddress", "8", "DestinationAddress"},
    {"CallDuration", "9", "CallDuration"},        {"RecordingStatus", "10", "RecordingStatus"},
    {"AverageCallTime", "11", "AverageCallTime"}, {"OriginAddress", "12", "OriginAddress"},
    {"CadenceStatus", "13", "CadenceStatus"},
};

}  // namespace

int InfoHub::parseDeviceStatus(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery group(query.rest);
    const kstring& name = group.head;
    if (Is(name, "Connected", "6")) {
        const int device = Number(query::KQuery(group.rest).head);
        int32_t ready = 0;
        const int result =
            vx9GetDeviceStatus(device, kDeviceObject + unsigned(device), &ready, sizeof ready);
        if (result == ksGeneralCommFail)
            ready = 0;
        else if (result != ksSuccess)
            return result;
        answer.Format("%d", ready);
        return ksSuccess;
    }
    if (Is(name, "Link", "1"))
        return parseDeviceLinkStatus(group, answer, type);
    if (Is(name, "Channel", "2"))
        return parseDeviceChannelStatus(group, answer, type);
    if (Is(name, "LinkErrorCounter", "4")) {
        const query::KQuery at(group.rest);
        const int device = Number(at.head);
        kstring rest = at.rest;
        const int link =
            type == TextQuery ? Number(rest) : FromSnmp(Number(ExtractSubquery(rest)), type);
        uint32_t counters[kLinkCounterCount] = {};
        const int result = vx9GetDeviceStatus(device, kLinkCountersObject + unsigned(link),
                                              counters, kLinkCountersSize);
        if (result != ksSuccess)
            return result;
        for (int i = 0; i < kLinkCounterCount; ++i)
            answer.AppendFormat(i ? ",%d" : "%d", int32_t(counters[i]));
        return ksSuccess;
    }
    if (Is(name, "GSMChannel", "5"))
        return parseDeviceGSMChannelStatus(group, answer, type);
    return ksFail;
}

int InfoHub::parseDeviceLinkStatus(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery at(query.rest);
    const int device = Number(at.head);
    kstring rest = at.rest;
    const int link = FromSnmp(Number(ExtractSubquery(rest)), type);
    const int channel = FromSnmp(Number(ExtractSubquery(rest)), type);
    DiscardSubQueries(rest);
    const kstring& field = rest;
    const bool hi = Is(field, "HI", "3");
    VX9_LINK_STATUS status{};
    const int result = vx9GetDeviceStatus(device, unsigned(link) + (hi ? kHiLinkOffset : 0),
                                          &status, sizeof status);
    if (result != ksSuccess)
        return result;
    if (Is(field, "E1", "1") || hi) {
        answer.Format("%d", int(int16_t(status.E1)));
        return ksSuccess;
    }
    if (Is(field, "Channels", "2")) {
        if (channel < 0 || channel >= int(sizeof status.Channels))
            return ksFail;
        answer.Format("%u", unsigned(uint8_t(status.Channels[channel])));
        return ksSuccess;
    }
    return ksFail;
}

int InfoHub::parseDeviceChannelStatus(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery at(query.rest);
    const int device = Number(at.head);
    kstring rest = at.rest;
    const kstring element = ExtractSubquery(rest);
    int channel = Number(element);
    DiscardSubQueries(rest);
    kstring field = rest;
    if (type == SnmpQuery && field == "0") {
        // .1.4.2.DEVICE.N.0: the device total N stands in the channel place.
        if (!CheckTotalChannelQuery(at.rest))
            return ksInvalidParams;
        field = element;
    }
    channel = FromSnmp(channel, type);
    VX9_CHANNEL_STATUS status{};
    const int result =
        vx9GetDeviceStatus(device, kChannelObject + unsigned(channel), &status, sizeof status);
    if (result != ksSuccess)
        return result;
    const uint32_t values[] = {status.CallStatus, status.AudioStatus, status.AddInfo,
                               status.EnabledFeatures};
    const char* const names[][2] = {
        {"CallStatus", "1"}, {"AudioStatus", "2"}, {"AddInfo", "3"}, {"EnabledFeatures", "4"}};
    for (size_t i = 0; i < 4; ++i)
        if (Is(field, names[i][0], names[i][1])) {
            answer.Format("%d", int32_t(values[i]));
            return ksSuccess;
        }
    if (Is(field, "TotalFail", "5", "TotalIdle", "6", "TotalCall", "7"))
        return ChannelTotal(device, field, answer);
    for (const PassedOnField& passed : kPassedOnFields)
        if (Is(field, passed.name, passed.alias)) {
            kstring text;
            text.Format("Channel.%d.%d.%s", device, channel, passed.query);
            // The API's own answer; one it cannot give leaves the answer empty.
            ApiQuery(text, answer);
            return ksSuccess;
        }
    return ksFail;
}

int InfoHub::ChannelTotal(int device, const kstring& field, kstring& answer) {
    VX9_DEVICE_CONFIG config{};
    if (vx9GetDeviceConfig(device, kDeviceObject + unsigned(device), &config, sizeof config) !=
        ksSuccess)
        return ksFail;
    const bool fail = Is(field, "TotalFail", "5");
    const bool idle = Is(field, "TotalIdle", "6");
    int total = 0;
    for (int channel = 0; channel < config.ChannelCount; ++channel) {
        VX9_CHANNEL_STATUS status{};
        const int result =
            vx9GetDeviceStatus(device, kChannelObject + unsigned(channel), &status, sizeof status);
        if (result != ksSuccess)
            return result;
        const uint32_t call = status.CallStatus;
        if (fail   ? call == kcsFail
            : idle ? call == kcsFree
                   : (call == kcsIncoming || call == kcsOutgoing))
            ++total;
    }
    answer.Format("%d", total);
    return ksSuccess;
}

bool InfoHub::CheckTotalChannelQuery(kstring path) {
    const int field = Number(ExtractSubquery(path));
    return field >= 5 && field <= 7;
}

int InfoHub::parseDeviceGSMChannelStatus(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery at(query.rest);
    const int device = Number(at.head);
    kstring rest = at.rest;
    int channel = Number(ExtractSubquery(rest));
    const kstring field = ExtractSubquery(rest);
    kstring callElement = ExtractSubquery(rest);
    // A text query names the call last (CallStatus.3); taking only an element
    // that another one follows would read every such call as call 0.
    if (callElement.empty() && !field.empty())
        callElement = rest;
    int call = Number(callElement);
    call = FromSnmp(call, type);
    channel = FromSnmp(channel, type);
    VX9_GSM_CHANNEL_STATUS status{};
    const int result =
        vx9GetDeviceStatus(device, kGsmChannelObject + unsigned(channel), &status, sizeof status);
    if (result != ksSuccess)
        return result;
    if (Is(field, "SignalStrength", "1"))
        answer.Format("%u", unsigned(status.SignalStrength));
    else if (Is(field, "ErrorRate", "2"))
        answer.Format("%u", unsigned(status.ErrorRate));
    else if (Is(field, "RegistryStatus", "3"))
        answer.Format("%d", status.RegistryStatus);
    else if (Is(field, "OperName", "4"))
        answer = Text(status.OperatorName, sizeof status.OperatorName);
    else if (Is(field, "UnreadSmsCount", "5"))
        answer.Format("%d", int32_t(status.UnreadSms));
    else if (Is(field, "EnabledFeatures", "6"))
        answer.Format("%d", int32_t(status.EnabledFeatures));
    else if (Is(field, "IMEI", "7"))
        answer = Text(status.Imei, sizeof status.Imei);
    else if (Is(field, "SIM", "8"))
        answer.Format("%u", unsigned(status.Sim));
    else if (Is(field, "CallStatus", "9")) {
        if (call < 0 || call > 5)
            return ksFail;
        const VX9_GSM_CALL& entry = status.Calls[call];
        answer.Format("%d,%d,%s,%d", entry.Status, entry.Mode,
                      Text(entry.Number, sizeof entry.Number).c_str(), int32_t(entry.Flags));
    } else {
        kstring text;
        text.Format("vx9.Status.GSMChannel.%d.%d.%s", device, channel, field.c_str());
        return ApiQuery(text, answer) == ksSuccess ? ksSuccess : ksFail;
    }
    return ksSuccess;
}

int InfoHub::parseChannelStats(query::KQuery query, kstring& answer, QueryType type) {
    const query::KQuery at(query.rest);
    const int device = Number(at.head);
    const int channel = FromSnmp(Number(at.rest), type);
    kstring values;
    for (unsigned int index = 0; index < kChannelStatsCount; ++index) {
        uint32_t value = 0;
        const int result = vx9GetChannelStats(device, channel, index, &value);
        if (result != ksSuccess)
            return result;
        values.AppendFormat(index ? ",%d" : "%d", int32_t(value));
    }
    answer = values;
    return ksSuccess;
}

}  // namespace infohub
