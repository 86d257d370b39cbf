#pragma once
// The R2 settings of a link as the fixed 172-byte block that Ethernet-
// attached modules receive unchanged (little-endian).

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstdint>

#include "VX9/Config/KR2Channels.h"

struct KR2ProfileData {
    static constexpr size_t WireSize = 172;
    using KWire = std::array<uint8_t, WireSize>;

    struct def {
        enum value : uint32_t {
            DestEoNStandard = 0,
            SeizeConfirmationTimeout = 2000,
            AnswerSignalReceptionTimeout = 90000,
            DisconnectConfirmationTime = 90000,
            SeizeTimeout = 7000,
            R2MinLineSendTime = 100,
            BillingPulseMaxTime = 200,
            ForwardMfcReceptionTimeout = 7000,
            ForwardMfcSendingTimeout = 15000,
            ForwardMfcSilenceTimeout = 20000,
            MfcPulseTime = 150,
            RingbackSilenceTime = 4000,
            RingbackToneTime = 1000,
            // The longest disconnect confirmation the line signalling times.
            MaxDisconnectConfirmationTime = 160000,
        };
    };

    bool ForcedDisconnection = false;
    bool OrigEoNStandard = true;
    uint8_t DestEoNStandard = def::DestEoNStandard;
    uint32_t SeizeConfirmationTimeout = def::SeizeConfirmationTimeout;
    uint32_t AnswerSignalReceptionTimeout = def::AnswerSignalReceptionTimeout;
    uint32_t DisconnectConfirmationTime = def::DisconnectConfirmationTime;
    uint32_t SeizeTimeout = def::SeizeTimeout;
    uint32_t R2MinLineSendTime = def::R2MinLineSendTime;
    uint32_t BillingPulseMaxTime = def::BillingPulseMaxTime;
    uint32_t ForwardMfcReceptionTimeout = def::ForwardMfcReceptionTimeout;
    uint32_t ForwardMfcSendingTimeout = def::ForwardMfcSendingTimeout;
    uint32_t ForwardMfcSilenceTimeout = def::ForwardMfcSilenceTimeout;
    uint32_t MfcPulseTime = def::MfcPulseTime;
    uint32_t RingbackSilenceTime = def::RingbackSilenceTime;
    uint32_t RingbackToneTime = def::RingbackToneTime;
    KR2Channels Channels;

    // Reads the R2 keys of a profile mapping.
    void LoadData(YAML::Node const& profile);

    // The block field by field: three bytes, a filler byte, twelve u32
    // times, then the 30 channel directions as u32.
    KWire Encode() const;
    // The other way; the block always has its full size.
    static KR2ProfileData Decode(const KWire& wire);

    bool operator==(const KR2ProfileData&) const = default;
};
