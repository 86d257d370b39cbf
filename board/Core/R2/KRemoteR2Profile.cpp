#include "board/Core/R2/KRemoteR2Profile.h"

namespace {

// The profile's fields in wire order: the three flag bytes and the filler,
// then every 32-bit value.
template <typename Profile, typename Visit8, typename Visit32>
void VisitFields(Profile& p, Visit8 byte, Visit32 word) {
    byte(p.ForcedDisconnection);
    byte(p.OrigEoNStandard);
    byte(p.DestEoNStandard);
    byte(p.Reserved);
    for (auto* field : {&p.SeizeConfirmationTimeout, &p.AnswerSignalReceptionTimeout,
                        &p.DisconnectConfirmationTime, &p.SeizeTimeout, &p.R2MinLineSendTime,
                        &p.BillingPulseMaxTime, &p.ForwardMfcReceptionTimeout,
                        &p.ForwardMfcSendingTimeout, &p.ForwardMfcSilenceTimeout, &p.MfcPulseTime,
                        &p.RingbackSilenceTime, &p.RingbackToneTime})
        word(*field);
    for (auto& channel : p.Channels)
        word(channel);
    for (auto* field : {&p.MfcPatternCountry, &p.DisconnectConfirmation, &p.IncomingDigitsCount,
                        &p.IdentityRequestPosition})
        word(*field);
}

}  // namespace

KRemoteR2Profile KRemoteR2Profile::Decode(const uint8_t* bytes) {
    KRemoteR2Profile profile;
    size_t at = 0;
    VisitFields(
        profile, [&](uint8_t& value) { value = bytes[at++]; },
        [&](int32_t& value) {
            uint32_t word = 0;
            for (unsigned i = 0; i < 4; ++i)
                word |= uint32_t(bytes[at++]) << (8 * i);
            value = int32_t(word);
        });
    return profile;
}

KRemoteR2Profile::Wire KRemoteR2Profile::Encode() const {
    Wire wire{};
    size_t at = 0;
    KRemoteR2Profile copy = *this;
    VisitFields(
        copy, [&](uint8_t& value) { wire[at++] = value; },
        [&](int32_t& value) {
            const uint32_t word = uint32_t(value);
            for (unsigned i = 0; i < 4; ++i)
                wire[at++] = uint8_t(word >> (8 * i));
        });
    return wire;
}
