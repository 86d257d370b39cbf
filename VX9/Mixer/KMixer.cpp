#include "VX9/Mixer/KMixer.h"

#include <algorithm>

#include "ROzozi/KConfig.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {

constexpr const char* kSourceNames[kmsCount] = {"channel", "mixer", "generator", "CT-bus",
                                                "channel (second path)"};
constexpr const char* kTrackStateNames[ktsCount] = {"free", "tone", "channel", "mixer"};

// The conference board and the high-impedance recording boards mix on
// other selectors than the line boards.
constexpr uint32_t kConferenceBoard = 2;
bool IsRecordingBoard(uint32_t type) {
    return type == 3 || type == 24;
}

constexpr uint8_t kGeneratorSource = 9;
constexpr uint8_t kMixerSource = 8;
constexpr uint8_t kSilentGenerator = 15;
constexpr uint8_t kOwnTrack = 1;
constexpr int32_t kCmSendBeep = 123;
// The board counts a beep's duration in eighths of a millisecond.
constexpr uint32_t kBeepTicksPerMs = 8;

// The board's generator codes of the API's generator values 0 to 3.
uint8_t GeneratorCode(uint32_t value) {
    static constexpr uint8_t codes[] = {kSilentGenerator, 8, 13, 9};
    return value < std::size(codes) ? codes[value] : static_cast<uint8_t>(value);
}

}  // namespace

const char* GetStringMixerSource(KMixerSourceKind kind) {
    return kind < kmsCount ? kSourceNames[kind] : "Invalid";
}

const char* GetStringTrackState(KMixerTrackState state) {
    return state < ktsCount ? kTrackStateNames[state] : "Invalid";
}

void KMixer::Initialize(KMixerDevice* owner, uint32_t number) {
    device = owner;
    const auto channels = static_cast<uint32_t>(owner->GetChannelCount());
    dspChannel = number < channels ? number : number - channels;
    trackStates.assign(owner->GetMixerCapacity(), ktsFree);
}

KMixerTrackState KMixer::GetTrackState(uint32_t track) const {
    return trackStates.at(track);
}

bool KMixer::IsConferenceBoard() const {
    return static_cast<uint32_t>(device->GetDeviceType()) == kConferenceBoard;
}

int KMixer::Translate(const KMixerCommand& request, KSource& source) const {
    const bool conference = IsConferenceBoard();
    const uint32_t value = request.value;
    const auto channels = static_cast<uint32_t>(device->GetChannelCount());
    const uint32_t ctbus = device->GetCtbusChannelCount();
    auto take = [&](bool accepted, uint8_t code, uint8_t sent, KMixerTrackState state) {
        source = {code, sent, state};
        return accepted ? ksSuccess : ksInvalidParams;
    };
    if (request.source >= kmsCount)
        return ksInvalidParams;
    const auto kind = static_cast<KMixerSourceKind>(request.source);
    if (conference && (kind == kmsMixer || kind == kmsGenerator || kind == kmsChannelSecondPath))
        return ksNotAvailable;
    const auto low = static_cast<uint8_t>(value);
    switch (kind) {
        case kmsChannel:
            return conference ? take(value < ctbus, 6, low, ktsChannel)
                              : take(value < channels, 5, low, ktsChannel);
        case kmsMixer:
            return take(value < device->GetMixerCount(), kMixerSource, low, ktsMixer);
        case kmsGenerator:
            return take(true, kGeneratorSource, GeneratorCode(value), value ? ktsTone : ktsFree);
        case kmsCtbus:
            return take(value <= ctbus, 6, low, ktsChannel);
        case kmsChannelSecondPath:
            return take(value < channels, 10, low, ktsChannel);
        default:
            return ksInvalidParams;
    }
}

uint8_t KMixer::Selector(bool ctbusSide) const {
    if (ctbusSide)
        return 1;
    const auto type = static_cast<uint32_t>(device->GetDeviceType());
    if (IsRecordingBoard(type))
        return 3;
    return type == kConferenceBoard ? 1 : 0;
}

int KMixer::SetTrack(const KMixerCommand& request, bool ctbusSide) {
    const bool allTracks = request.track == AllTracks;
    if (!allTracks &&
        (request.track < 0 || static_cast<uint32_t>(request.track) >= GetTrackCount()))
        return ksInvalidParams;
    KSource source{};
    if (const int refused = Translate(request, source); refused != ksSuccess)
        return refused;
    if (ctbusSide && dspChannel > device->GetCtbusChannelCount())
        return ksInvalidParams;
    Record(request.track, source.state);
    return Send(Selector(ctbusSide), static_cast<uint8_t>(request.track), source.code,
                source.value);
}

void KMixer::Record(int32_t track, KMixerTrackState state) {
    // A request for every track of the board changes every track we know.
    if (track == AllTracks)
        std::fill(trackStates.begin(), trackStates.end(), state);
    else
        trackStates.at(static_cast<size_t>(track)) = state;
}

int KMixer::Send(uint8_t selector, uint8_t track, uint8_t code, uint8_t value) {
    const uint8_t command[] = {MixerCommand, selector, static_cast<uint8_t>(dspChannel),
                               track,        code,     value};
    return device->SendBoardCommand(kcgSecond, command, sizeof command);
}

int KMixer::Clear(bool ctbusSide) {
    const auto type = static_cast<uint32_t>(device->GetDeviceType());
    if (IsRecordingBoard(type))
        return ksInvalidParams;
    const uint8_t selector = ctbusSide || type == kConferenceBoard ? 1 : 0;
    std::fill(trackStates.begin(), trackStates.end(), ktsFree);
    Send(selector, AllTracks, kGeneratorSource, kSilentGenerator);
    // Track 1 takes this mixer's own source again, as the board starts it.
    if (selector == 0)
        Send(0, kOwnTrack, kMixerSource, static_cast<uint8_t>(dspChannel));
    return ksSuccess;
}

int KMixer::ClearFrequencies() {
    for (uint32_t track = 0; track < GetTrackCount(); ++track)
        if (trackStates[track] == ktsTone)
            SetTrack({static_cast<int32_t>(track), kmsGenerator, 0}, false);
    return ksSuccess;
}

int KMixer::OnSendDtmf() const {
    const size_t count = trackStates.size();
    for (size_t track = count > 2 ? count - 2 : 0; track < count; ++track)
        if (trackStates[track] != ktsFree)
            return ksBusy;
    return ksSuccess;
}

int KMixer::SendBeep(VX9_COMMAND* command) {
    KDSPGenerationConfig generation;
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        "Generation", generation, static_cast<unsigned>(device->GetSerial()), dspChannel % 30,
        device->GetTech(), dspChannel);
    if (!IsConferenceBoard())
        return ksFail;
    const auto duration = static_cast<uint16_t>(generation.BeepDuration * kBeepTicksPerMs);
    const uint8_t beep[] = {BeepCommand,
                            static_cast<uint8_t>(command->Code == kCmSendBeep ? 1 : 4),
                            static_cast<uint8_t>(dspChannel),
                            static_cast<uint8_t>(generation.BeepFrequency),
                            static_cast<uint8_t>(duration >> 8),
                            static_cast<uint8_t>(duration & 0xFF)};
    return device->SendBoardCommand(kcgSecond, beep, sizeof beep);
}

int KMixer::CmdMixer(KMixer*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}

int KMixer::CmdClearSwitch(KMixer*, VX9_COMMAND*, VX9_CMD_DEF*) {
    return ksNotAvailable;
}

int KMixer::EvtEndOfBeep(KMixerDevice*, uint8_t*, VX9_CMD_DEF*) {
    return 0;
}
