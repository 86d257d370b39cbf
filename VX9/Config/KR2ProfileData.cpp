#include "VX9/Config/KR2ProfileData.h"

#include <algorithm>

#include "ROzozi/KConfigLoad.h"

namespace {

using D = KR2ProfileData::def;

struct KTimeRow {
    const char* key;
    uint32_t KR2ProfileData::*field;
    D::value def;
};

// In block order, from offset 4.
constexpr KTimeRow kTimes[] = {
    {"SeizeConfirmationTimeout", &KR2ProfileData::SeizeConfirmationTimeout,
     D::SeizeConfirmationTimeout},
    {"AnswerSignalReceptionTimeout", &KR2ProfileData::AnswerSignalReceptionTimeout,
     D::AnswerSignalReceptionTimeout},
    {"DisconnectConfirmationTime", &KR2ProfileData::DisconnectConfirmationTime,
     D::DisconnectConfirmationTime},
    {"SeizeTimeout", &KR2ProfileData::SeizeTimeout, D::SeizeTimeout},
    {"R2MinLineSendTime", &KR2ProfileData::R2MinLineSendTime, D::R2MinLineSendTime},
    {"BillingPulseMaxTime", &KR2ProfileData::BillingPulseMaxTime, D::BillingPulseMaxTime},
    {"ForwardMfcReceptionTimeout", &KR2ProfileData::ForwardMfcReceptionTimeout,
     D::ForwardMfcReceptionTimeout},
    {"ForwardMfcSendingTimeout", &KR2ProfileData::ForwardMfcSendingTimeout,
     D::ForwardMfcSendingTimeout},
    {"ForwardMfcSilenceTimeout", &KR2ProfileData::ForwardMfcSilenceTimeout,
     D::ForwardMfcSilenceTimeout},
    {"MfcPulseTime", &KR2ProfileData::MfcPulseTime, D::MfcPulseTime},
    {"RingbackSilenceTime", &KR2ProfileData::RingbackSilenceTime, D::RingbackSilenceTime},
    {"RingbackToneTime", &KR2ProfileData::RingbackToneTime, D::RingbackToneTime},
};

constexpr size_t kTimesOffset = 4;
constexpr size_t kChannelsOffset = kTimesOffset + 4 * std::size(kTimes);
static_assert(kChannelsOffset + 4 * KR2Channels::Count == KR2ProfileData::WireSize);

void PutU32(KR2ProfileData::KWire& wire, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        wire[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const KR2ProfileData::KWire& wire, size_t offset) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(wire[offset + i]) << (8 * i);
    return value;
}

}  // namespace

void KR2ProfileData::LoadData(YAML::Node const& node) {
    using config::Load;
    Load(node, "ForcedDisconnection", ForcedDisconnection, false, true);
    Load(node, "OrigEoNStandard", OrigEoNStandard, true, true);
    uint32_t dest = def::DestEoNStandard;
    Load(node, "DestEoNStandard", dest, def::DestEoNStandard, true);
    DestEoNStandard = static_cast<uint8_t>(dest);
    for (const KTimeRow& row : kTimes)
        Load(node, row.key, this->*row.field, row.def, true);
    DisconnectConfirmationTime =
        std::min<uint32_t>(DisconnectConfirmationTime, def::MaxDisconnectConfirmationTime);
    YAML::Node channels;
    if (rozozi::KYamlNode::Find(node, "Channels", channels))
        channels >> Channels;
    else
        config::detail::LogNoDefault(node, "Channels");
}

KR2ProfileData::KWire KR2ProfileData::Encode() const {
    KWire wire{};
    wire[0] = ForcedDisconnection ? 1 : 0;
    wire[1] = OrigEoNStandard ? 1 : 0;
    wire[2] = DestEoNStandard;
    for (size_t i = 0; i < std::size(kTimes); ++i)
        PutU32(wire, kTimesOffset + 4 * i, this->*kTimes[i].field);
    for (unsigned c = 0; c < KR2Channels::Count; ++c)
        PutU32(wire, kChannelsOffset + 4 * c, Channels[c]);
    return wire;
}

KR2ProfileData KR2ProfileData::Decode(const KWire& wire) {
    KR2ProfileData data;
    data.ForcedDisconnection = wire[0] != 0;
    data.OrigEoNStandard = wire[1] != 0;
    data.DestEoNStandard = wire[2];
    for (size_t i = 0; i < std::size(kTimes); ++i)
        data.*kTimes[i].field = GetU32(wire, kTimesOffset + 4 * i);
    for (unsigned c = 0; c < KR2Channels::Count; ++c)
        data.Channels[c] = GetU32(wire, kChannelsOffset + 4 * c);
    return data;
}
