#include "VX9/Media/KMediaCommands.h"

#include <array>
#include <cstdarg>
#include <cstring>
#include <string>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KEnvelope.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/KCommandParams.h"
#include "VX9/KDevice.h"
#include "VX9/KProtocolDefs.h"
#include "VX9/Media/KHmpDeviceMessages.h"
#include "VX9/Interface/ZAruConnection.h"

namespace {

using KTarget = KMediaCommands::KTarget;
using Control = hmp::KMediaControlMsgData;

constexpr uint8_t DeviceModule = ZAruConnection::DeviceModule;

// The high-impedance recording devices hear every link on two receive
// sides; objects 30 to 59 address the second side, channels 60 to 89.
bool HasTwoReceiveSides(const KDevice& device) {
    return device.GetDeviceType() == 3 || device.GetDeviceType() == 24;
}
bool IsSecondSideObject(uint32_t object) {
    return object >= 30 && object <= 59;
}
constexpr uint32_t SideDistance = 30;

int Refuse(const KTarget& target, int result, const char* format, ...) KPRINTF_FORMAT(3, 4);
int Refuse(const KTarget& target, int result, const char* format, ...) {
    char reason[256];
    va_list args;
    va_start(args, format);
    vsnprintf(reason, sizeof reason, format, args);
    va_end(args);
    target.channel->Log(klWarning, "%s refused: %s", KMediaCommands::NameOf(target.command.Code),
                        reason);
    return result;
}

KDefHandler NotAvailable() {
    return reinterpret_cast<KDefHandler>(&KProtocolDefs::CmdNotAvailable);
}

// A channel command of the device type's row on the target channel, as if
// the application had sent it for the channel's number.
int RunChannelCommand(KTarget& target, uint32_t number, int32_t code, const std::string& text) {
    VX9_CMD_DEF* row = target.device.GetCmdDef(code);
    if (!row || !row->Handler)
        return ksFail;
    if (row->Handler == NotAvailable())
        return ksNotAvailable;
    std::string params = text;
    VX9_COMMAND command{static_cast<int32_t>(number), code, params.data()};
    return reinterpret_cast<KChannelCmdHandler>(row->Handler)(&target.channel, &command, row);
}

// On the recording devices the channel's other receive side is switched
// into the recorded channel; the target moves to the channel an object of
// the second side addresses.
int PrepareRecording(KTarget& target) {
    if (HasTwoReceiveSides(target.device)) {
        uint32_t number = target.id;
        if (IsSecondSideObject(number)) {
            number += SideDistance;
            target.channel = target.device.GetChannelList().GetChannel(number);
            target.id = number;
        }
        if (IsSecondSideObject(number) || number >= 90)
            return Refuse(target, ksInvalidParams, "channel %u cannot be recorded", number);
        const std::string params = rozozi::fstring("device=\"%d\" channel=\"%u\" enable=true",
                                                   target.device.GetSerial(), number + SideDistance)
                                       .c_str();
        const int switched = RunChannelCommand(target, number, KMediaCommands::kmcSwitch, params);
        if (switched != ksSuccess)
            return switched;
    }
    return ksSuccess;
}

// The recording flag is up only while the media server has a recording
// of the channel: a request it refuses takes it down again.
int Record(KTarget& target, const hmp::KRecordMsg& message) {
    const int prepared = PrepareRecording(target);
    if (prepared != ksSuccess)
        return prepared;
    target.channel->SetRecording(true);
    const int result = KMediaCommands::Send(target, hmp::kdmRecord, message);
    if (result != ksSuccess)
        target.channel->SetRecording(false);
    return result;
}

bool CanPlay(const KTarget& target) {
    return target.device.GetProps().PlayChannels != 0;
}
bool CanRecord(const KTarget& target) {
    return target.device.GetProps().RecordChannels != 0;
}

int EnableTdd(KTarget& target) {
    target.channel->SetTddDetection(true);
    target.channel->DspHandlers()[KDspFeatures::Tdd].ActivateTdd(target.channel, true);
    return ksSuccess;
}

int DisableTdd(KTarget& target) {
    target.channel->SetTddDetection(false);
    target.channel->DspHandlers()[KDspFeatures::Tdd].ActivateTdd(target.channel, false);
    return ksSuccess;
}

int SendTdd(KTarget& target) {
    const rozozi::kstring text(target.Text());
    if (text.length() > KMediaCommands::MaxTddLength)
        return Refuse(target, ksInvalidParams, "message of %zu characters (at most %zu)",
                      static_cast<size_t>(text.length()), KMediaCommands::MaxTddLength);
    target.channel->DspHandlers()[KDspFeatures::Tdd].TddSendMessage(target.channel, text);
    return ksSuccess;
}

int PlayFromFile(KTarget& target) {
    if (!CanPlay(target))
        return Refuse(target, ksNotAvailable, "the device has no player");
    hmp::KPlayMsg message;
    message.fileName = target.Text();
    return KMediaCommands::Send(target, hmp::kdmPlay, message);
}

int Play(KTarget& target) {
    if (!CanPlay(target))
        return Refuse(target, ksNotAvailable, "the device has no player");
    KPlayParams params(static_cast<char*>(target.command.Params));
    hmp::KPlayMsg message;
    message.fileName = params.GetFileName();
    message.offset = params.GetOffset();
    return KMediaCommands::Send(target, hmp::kdmPlay, message);
}

int RecordToFile(KTarget& target) {
    if (!CanRecord(target))
        return Refuse(target, ksNotAvailable, "the device has no recorder");
    hmp::KRecordMsg message;
    message.fileName = target.Text();
    return Record(target, message);
}

// The parameters are read, and a stereo request of a mono device refused,
// before anything changes: a refused command leaves no switch or flag.
int RecordToFileEx(KTarget& target) {
    if (!CanRecord(target))
        return Refuse(target, ksNotAvailable, "the device has no recorder");
    KRecordParams params(static_cast<char*>(target.command.Params));
    hmp::KRecordMsg message;
    message.fileName = params.GetFileName();
    message.codec = static_cast<uint32_t>(params.GetCodec());
    message.stereo = params.IsStereo() ? 1 : 0;
    message.append = params.IsAppend() ? 1 : 0;
    message.amrMode = static_cast<uint32_t>(params.GetAMRMode());
    if (message.stereo &&
        target.device.GetDeviceType() == static_cast<int>(KMediaCommands::MonoRecordingType))
        return Refuse(target, ksNotAvailable, "the device records mono only");
    return Record(target, message);
}

int SendControl(const KTarget& target, Control::Target side, Control::Operation operation) {
    return KMediaCommands::Send(target, hmp::kdmMediaControl, Control(side, operation));
}

int StopRecord(KTarget& target) {
    if (HasTwoReceiveSides(target.device)) {
        if (IsSecondSideObject(target.id)) {
            target.id += SideDistance;
            target.channel = target.device.GetChannelList().GetChannel(target.id);
        }
        const int cleared =
            RunChannelCommand(target, target.id, KMediaCommands::kmcClearSwitch, std::string());
        if (cleared != ksSuccess)
            return cleared;
    }
    target.channel->SetRecording(false);
    return SendControl(target, Control::Recorder, Control::Stop);
}

// The module records the second receive side under its own channel numbers.
void MapRecorderOfModule(KTarget& target) {
    if (target.device.GetDeviceType() == 24 && IsSecondSideObject(target.id))
        target.id += SideDistance;
}

int PauseRecord(KTarget& target) {
    MapRecorderOfModule(target);
    return SendControl(target, Control::Recorder, Control::Pause);
}

int ResumeRecord(KTarget& target) {
    MapRecorderOfModule(target);
    return SendControl(target, Control::Recorder, Control::Resume);
}

int StopPlay(KTarget& target) {
    return SendControl(target, Control::Player, Control::Stop);
}
int PausePlay(KTarget& target) {
    return SendControl(target, Control::Player, Control::Pause);
}
int ResumePlay(KTarget& target) {
    return SendControl(target, Control::Player, Control::Resume);
}

int SoundCard(const KTarget& target, bool on) {
    return KMediaCommands::Send(target, hmp::kdmSoundCard, hmp::KSoundCardMsgData(on));
}
int PlaySoundCard(KTarget& target) {
    return SoundCard(target, true);
}
int StopSoundCard(KTarget& target) {
    return SoundCard(target, false);
}

constexpr std::array<KMediaCommands::Binding, 15> Bindings{{
    {KMediaCommands::kmcEnableTddDetection, "CM_ENABLE_TDD_DETECTION", &EnableTdd},
    {KMediaCommands::kmcDisableTddDetection, "CM_DISABLE_TDD_DETECTION", &DisableTdd},
    {KMediaCommands::kmcSendTddMsg, "CM_SEND_TDD_MSG", &SendTdd},
    {KMediaCommands::kmcPlayFromFile, "CM_PLAY_FROM_FILE", &PlayFromFile},
    {KMediaCommands::kmcPlay, "CM_PLAY", &Play},
    {KMediaCommands::kmcRecordToFile, "CM_RECORD_TO_FILE", &RecordToFile},
    {KMediaCommands::kmcRecordToFileEx, "CM_RECORD_TO_FILE_EX", &RecordToFileEx},
    {KMediaCommands::kmcStopPlay, "CM_STOP_PLAY", &StopPlay},
    {KMediaCommands::kmcStopRecord, "CM_STOP_RECORD", &StopRecord},
    {KMediaCommands::kmcPausePlay, "CM_PAUSE_PLAY", &PausePlay},
    {KMediaCommands::kmcPauseRecord, "CM_PAUSE_RECORD", &PauseRecord},
    {KMediaCommands::kmcResumePlay, "CM_RESUME_PLAY", &ResumePlay},
    {KMediaCommands::kmcResumeRecord, "CM_RESUME_RECORD", &ResumeRecord},
    {KMediaCommands::kmcPlaySoundCard, "CM_PLAY_SOUND_CARD", &PlaySoundCard},
    {KMediaCommands::kmcStopSoundCard, "CM_STOP_SOUND_CARD", &StopSoundCard},
}};

const KMediaCommands::Binding* Find(int32_t code) {
    for (const KMediaCommands::Binding& binding : Bindings)
        if (binding.code == code)
            return &binding;
    return nullptr;
}

}  // namespace

const char* KMediaCommands::KTarget::Text() const {
    return command.Params ? static_cast<const char*>(command.Params) : "";
}

const char* KMediaCommands::NameOf(int32_t code) {
    const Binding* binding = Find(code);
    return binding ? binding->name : "UNKNOWN";
}

int KMediaCommands::Send(const KTarget& target, uint16_t code,
                         const rozozi::KSerializable& payload) {
    comm::KEnvelope request(DeviceModule, code, static_cast<uint32_t>(target.device.GetSerial()),
                            target.id, payload);
    return ZAruConnection::Connection().SendCommand(request);
}

int KMediaCommands::Execute(KDevice& device, const VX9_COMMAND& command) {
    const auto object = static_cast<uint32_t>(command.Object);
    KTarget target{device, command, device.GetChannelList().GetChannel(object), object};
    if (target.channel->GetSignaling() == ksigInterconnection)
        return Refuse(target, ksNotAvailable, "no media on an interconnection channel");
    const Binding* binding = Find(command.Code);
    if (!binding)
        throw KNotImplementedException("Function %s not implemented", "CmdMedia");
    return binding->handler(target);
}
