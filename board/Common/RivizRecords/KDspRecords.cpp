/*
 * Serializes the DSP and line records, with one method for both directions. Field order is the
 * wire format, so reordering calls breaks the peer. Where a record ends in or contains a gap,
 * Padding fills it to keep the fixed size.
 */
#include "board/Common/RivizRecords/KDspRecords.h"

#include "board/Common/RivizRecords/KRecordPadding.h"

namespace KRiviz {

namespace {
const char* const kChipStateNames[] = {"Present", "NotPresent", "Fail"};
}

void KGenerateCadenceMsg::Serialize(rozozi::KSerializer& s) {
    uint32_t count = static_cast<uint32_t>(times.size());
    s.Field(count);
    // Writing takes the count from the vector and ends here; the loop below is for reading only.
    if (!s.In()) {
        for (uint32_t& time : times)
            s.Field(time);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t time = 0;
        s.Field(time);
        // Appended after any times already held, so a reused message grows.
        times.push_back(time);
    }
}

void KGenerateDtmfMsg::Serialize(rozozi::KSerializer& s) {
    s& digits;
    s.Field(toneTime).Field(pauseTime);
}

void KGenerateFSKMsg::Serialize(rozozi::KSerializer& s) {
    s.Field(format).Field(modulation).Field(attenuation).Field(seizureBits).Field(markBits);
    s& data;
}

const char* KEchoInfoData::ChipStateName(uint32_t state) {
    return state < sizeof kChipStateNames / sizeof kChipStateNames[0] ? kChipStateNames[state]
                                                                      : "unknown";
}

void KEchoInfoData::Serialize(rozozi::KSerializer& s) {
    s.Field(channelType).Field(first).Field(second).Field(chipState);
}

void KPhysicalFailure::Serialize(rozozi::KSerializer& s) {
    s.Field(failed);
    // Places cause at offset 4, for 8 bytes in all.
    Padding(s, 3);
    s.Field(cause);
}

void KGenerateMfcData::Serialize(rozozi::KSerializer& s) {
    s.Field(digit);
    Padding(s, 3);
    s.Field(side);
}

void KAudioPathData::Serialize(rozozi::KSerializer& s) {
    s.Field(channel).Field(peerTimeslot).Field(enable);
    // Two 16-bit fields and the flag make 5 bytes; this makes 6.
    Padding(s, 1);
}

void KFreqDetectedData::Serialize(rozozi::KSerializer& s) {
    s.Field(frequency).Field(secondFrequency).Field(kind).Field(duration).Field(continuous);
    // Four 32-bit fields and the flag make 17 bytes; this makes 20.
    Padding(s, 3);
}

}  // namespace KRiviz

namespace DspDefs {
void CustomDetectionTone::Serialize(rozozi::KSerializer& s) {
    // Five 4-byte fields make the 20 bytes without padding.
    s.Field(Frequency).Field(Tolerance).Field(ValidationTime).Field(MaxPower).Field(MinPower);
}
}  // namespace DspDefs
