#pragma once
// The R2 profile of one link as the host sends it (R2_SET_LINK_PROFILE):
// the 172-byte R2 block of the signalling profile followed by four values
// of the system, link and channel-group configuration, 188 bytes, packed
// and little-endian. Times are in milliseconds.

#include <array>
#include <cstddef>
#include <cstdint>

struct KRemoteR2Profile {
    static constexpr size_t WireSize = 188;
    static constexpr uint32_t PositionsPerLink = 30;
    // Channels entries: which calls a position takes.
    static constexpr int32_t IncomingOnly = 1, OutgoingOnly = 2, BothWays = 3;

    uint8_t ForcedDisconnection = 0;
    uint8_t OrigEoNStandard = 1;
    uint8_t DestEoNStandard = 0;
    uint8_t Reserved = 0;
    int32_t SeizeConfirmationTimeout = 2000;
    int32_t AnswerSignalReceptionTimeout = 90000;
    int32_t DisconnectConfirmationTime = 90000;
    int32_t SeizeTimeout = 7000;
    int32_t R2MinLineSendTime = 100;
    int32_t BillingPulseMaxTime = 200;
    int32_t ForwardMfcReceptionTimeout = 7000;
    int32_t ForwardMfcSendingTimeout = 15000;
    int32_t ForwardMfcSilenceTimeout = 20000;
    int32_t MfcPulseTime = 150;
    int32_t RingbackSilenceTime = 4000;
    int32_t RingbackToneTime = 1000;
    std::array<int32_t, PositionsPerLink> Channels = FilledChannels();
    int32_t MfcPatternCountry = 0;
    // Bit 0: incoming calls, bit 1: outgoing calls wait for the remote
    // side's disconnect confirmation.
    int32_t DisconnectConfirmation = 0;
    int32_t IncomingDigitsCount = 4;
    int32_t IdentityRequestPosition = 1;

    using Wire = std::array<uint8_t, WireSize>;
    // Field by field in the wire's order.
    static KRemoteR2Profile Decode(const uint8_t* bytes);
    Wire Encode() const;

private:
    static std::array<int32_t, PositionsPerLink> FilledChannels() {
        std::array<int32_t, PositionsPerLink> all{};
        all.fill(BothWays);
        return all;
    }
};
