#include "Tools/InfoHub/MibVoip.h"

#include "Tools/InfoHub/MibChannel.h"
#include "Tools/InfoHub/MibDevice.h"
#include "Tools/InfoHub/MibScalars.h"
#include "Tools/InfoHub/SnmpProcessingError.h"

namespace infohub::snmp::callback::channel {

namespace {

using itut::asn1::Oid;

constexpr int32_t kNoSuchName = int32_t(SnmpErrorStatus::NoSuchName);
// The query columns' value when the answer is not a number.
constexpr unsigned long long kNotANumber = 2;

KLogger& Log() {
    return tree::Tree().CallbackLogger();
}

[[noreturn]] void NoSuchName() {
    throw SnmpProcessingError(kNoSuchName);
}

}  // namespace

namespace details {

Row ReadVoipIndexes(const SnmpGetV1& binding, size_t position) {
    const uint32_t serial = device::details::GetVoipDeviceIndex();
    const Oid& oid = binding.oid;
    if (serial == 0 || position >= oid.size())
        NoSuchName();
    const uint32_t channel = oid[position];
    if (position + 1 < oid.size()) {
        Log().Trace("Channel %d.%d is not the last parameter from OID", int(serial), int(channel));
        NoSuchName();
    }
    CheckChannelIndex(serial, channel);
    return {serial, channel};
}

int GetNextSipChannel(size_t& position, Oid& oid, int type) {
    const size_t column = position;
    const uint32_t serial = device::details::GetVoipDeviceIndex();
    try {
        device::details::CheckDeviceIndex(serial);
    } catch (const KBaseException& e) {
        Log().Trace("Invalid device %d [%s], searching for first valid and dropping OID values.",
                    int(serial), e.what());
        oid.erase(oid.begin() + long(column), oid.end());
        return 1;
    }
    if (position >= oid.size()) {
        oid.push_back(0);
        return 0;
    }
    uint32_t channel = oid[position] + 1;
    oid.erase(oid.begin() + long(column), oid.end());
    try {
        if (type == AnyChannel) {
            CheckChannelIndex(serial, channel);
        } else {
            const uint32_t count = uint32_t(device::details::DeviceConfig(serial).channels);
            while (channel < count && !ChannelTypeIs(serial, channel, type))
                ++channel;
            if (channel >= count) {
                Log().Trace("Channel %d.%d is out of range, try next device.", int(serial),
                            int(count));
                return 1;
            }
        }
    } catch (const KBaseException& e) {
        Log().Trace("Channel %d.%d check error [%s], try next device.", int(serial), int(channel),
                    e.what());
        return 1;
    }
    oid.push_back(channel);
    return 0;
}

}  // namespace details

int GetNextSipChannel(size_t& position, Oid& oid) {
    return details::GetNextSipChannel(position, oid, details::Sip);
}

namespace {

void SipChannelStatus(SnmpGetV1& b, size_t p) {
    const details::Row row = details::ReadVoipIndexes(b, p);
    if (!details::ChannelTypeIs(row.serial, row.channel, details::Sip))
        NoSuchName();
    b.SetValueBits(int32_t(details::ChannelStatus(row.serial, row.channel).AddInfo), 7);
}

// One query column: its text (with the row's channel) and whether it is a
// number.
struct QueryColumn {
    const char* format;
    bool number;
};

constexpr QueryColumn kQueryColumns[] = {
    {"voip.GW.Profile.%d.LocalAddress", false},
    {"voip.GW.Profile.%d.LocalPort", true},
    {"voip.GW.Profile.%d.TransportType", false},
    {"voip.GW.Profile.%d.RTPAddress", false},
    {"voip.GW.Profile.%d.User", false},
    {"voip.GW.Profile.%d.AuthorizationUser", false},
    {"voip.GW.Profile.%d.Realm", false},
    {"voip.GW.Profile.%d.Domain", false},
    {"voip.GW.Profile.%d.DomainPort", true},
    {"voip.GW.Profile.%d.Proxy", false},
    {"voip.GW.Profile.%d.ProxyPort", true},
    {"voip.GW.Profile.%d.Registered", false},
    {"voip.GW.Channel.%d.TransactionCount", true},
    {"voip.GW.Channel.%d.ClientTransactionCount", true},
    {"voip.GW.Channel.%d.ServerTransactionCount", true},
    {"voip.GW.Channel.%d.ClientTransactionFailureCount", true},
    {"voip.GW.Channel.%d.ServerTransactionFailureCount", true},
    {"voip.GW.Channel.%d.ClientTransactionFailure4xxCount", true},
    {"voip.GW.Channel.%d.ServerTransactionFailure4xxCount", true},
    {"voip.GW.Channel.%d.ClientTransactionFailure5xxCount", true},
    {"voip.GW.Channel.%d.ServerTransactionFailure5xxCount", true},
    {"voip.GW.Channel.%d.ClientTransactionFailure6xxCount", true},
    {"voip.GW.Channel.%d.ServerTransactionFailure6xxCount", true},
    {"voip.Media.RTPStatus.%d.Transmit.LastSequenceNumber", true},
    {"voip.Media.RTPStatus.%d.Transmit.PacketCount", true},
    {"voip.Media.RTPStatus.%d.Transmit.OctetCount", true},
    {"voip.Media.RTPStatus.%d.Transmit.PacketLost", true},
    {"voip.Media.RTPStatus.%d.Receive.InitialSequenceNumber", true},
    {"voip.Media.RTPStatus.%d.Receive.LastSequenceNumber", true},
    {"voip.Media.RTPStatus.%d.Receive.PacketCount", true},
    {"voip.Media.RTPStatus.%d.Receive.DroppedCount", true},
    {"voip.Media.RTPStatus.%d.Receive.LastDroppedCount", true},
};
constexpr uint32_t kFirstQueryArc = 3;
constexpr uint32_t kQueryColumnCount = sizeof kQueryColumns / sizeof kQueryColumns[0];
static_assert(kFirstQueryArc + kQueryColumnCount - 1 == 34);

template <uint32_t Arc>
void QueryColumnGet(SnmpGetV1& b, size_t p) {
    const details::Row row = details::ReadVoipIndexes(b, p);
    const QueryColumn& column = kQueryColumns[Arc - kFirstQueryArc];
    const rozozi::kstring answer =
        details::QueryInformation(rozozi::fstring(column.format, int(row.channel)));
    if (column.number)
        b.SetValue(uint32_t(details::NumberOf(answer, kNotANumber)), SnmpIdentifierClass::Gauge32);
    else
        b.SetValue(answer.c_str());
}

template <uint32_t... Arcs>
struct QueryColumns {
    static constexpr SnmpGetCallback columns[] = {&QueryColumnGet<Arcs>...};
};
using AllQueryColumns = QueryColumns<3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34>;

}  // namespace

SnmpGetCallback VoipColumn(uint32_t arc) {
    if (arc == 2)
        return &SipChannelStatus;
    if (arc >= kFirstQueryArc && arc <= 34)
        return AllQueryColumns::columns[arc - kFirstQueryArc];
    return nullptr;
}

}  // namespace infohub::snmp::callback::channel
