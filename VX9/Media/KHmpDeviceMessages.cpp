#include "VX9/Media/KHmpDeviceMessages.h"

#include <array>
#include <utility>

namespace hmp {

namespace {

template <typename Code, size_t N>
const char* NameIn(const std::array<std::pair<Code, const char*>, N>& names, Code code) {
    for (const auto& [value, name] : names)
        if (value == code)
            return name;
    return "UNKNOWN";
}

// Padding bytes are written as zeros and skipped when read.
void Padding(rozozi::KSerializer& s, unsigned count) {
    uint8_t zeros[4] = {};
    s.Serialize(zeros, count);
}

}  // namespace

const char* GetStringDeviceMsgCode(KDeviceMsgCode code) {
    static constexpr std::array<std::pair<KDeviceMsgCode, const char*>, 4> names{{
        {kdmPlay, "PLAY"},
        {kdmRecord, "RECORD"},
        {kdmMediaControl, "MEDIA_CONTROL"},
        {kdmSoundCard, "SOUND_CARD"},
    }};
    return NameIn(names, code);
}

const char* GetStringDeviceEventCode(KDeviceEventCode code) {
    static constexpr std::array<std::pair<KDeviceEventCode, const char*>, 5> names{{
        {kdeEndOfStream, "END_OF_STREAM"},
        {kdeCharDetected, "CHAR_DETECTED"},
        {kdeFreqDetected, "FREQ_DETECTED"},
        {kdeFaxEvent, "FAX_EVENT"},
        {kdeTddMsgSent, "TDD_MSG_SENT"},
    }};
    return NameIn(names, code);
}

void KPlayMsg::Serialize(rozozi::KSerializer& s) {
    s& fileName;
    s.Field(offset);
}

void KRecordMsg::Serialize(rozozi::KSerializer& s) {
    s& fileName;
    s.Field(codec).Field(stereo).Field(append).Field(amrMode);
}

void KMediaControlMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(target).Field(operation);
}

void KSoundCardMsgData::Serialize(rozozi::KSerializer& s) {
    s.Field(start);
}

void KCharDetectedData::Serialize(rozozi::KSerializer& s) {
    s.Field(kind).Field(character);
    if (!s.In())
        Padding(s, 3);
}

void KFreqDetectedMsg::Serialize(rozozi::KSerializer& s) {
    uint8_t begin = data.begin ? 1 : 0;
    s.Field(data.frequency0).Field(data.frequency1).Field(data.tone).Field(data.duration);
    s.Field(begin);
    data.begin = begin != 0;
    Padding(s, 3);
}

void KFaxEventMsg::Serialize(rozozi::KSerializer& s) {
    s.Field(event);
    s& text;
    s.Field(value);
}

}  // namespace hmp
