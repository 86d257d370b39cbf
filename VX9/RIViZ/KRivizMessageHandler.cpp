#include "VX9/RIViZ/KRivizMessageHandler.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "VX9/Channels/KChannelGroup.h"
#include "VX9/Channels/KChannelRef.h"
#include "VX9/Channels/KMixerChannel.h"
#include "VX9/Config/KDSPDetectionProfile.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/SystemConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Handlers/FSKGenParams.h"
#include "VX9/Links/KLink.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KLinkRecords.h"
#include "callprogress/Config/KConfigLocale.h"

namespace {

using Cmd = KRiviz::Cmd::Codes;

constexpr uint32_t kDefaultCasLineValidateTime = 20;  // ms

uint32_t DeviceChannel(const KChannelRef& channel) {
    return channel->GetTimeSlot();
}

uint32_t LinkOf(const KChannelRef& channel) {
    return channel->GetDevice()->GetLinkFromChannel(channel->GetTimeSlot())->GetIndex();
}

bool IsCasSignaling(KSignaling signaling) {
    switch (signaling) {
        case ksigR2Digital:
        case ksigContinuousEM:
        case ksigPulsedEM:
        case ksigR2DTMF:
        case ksigOpenCAS:
        case ksigOpenR2:
        case ksigLineSide:
        case ksigCASEL7:
        case ksigE1LC:
            return true;
        default:
            return false;
    }
}

bool IsCommonChannelSignaling(KSignaling signaling) {
    switch (signaling) {
        case ksigOpenCCS:
        case ksigISDNUser:
        case ksigISDNNetwork:
        case ksigISDNPassive:
        case ksigISUP:
        case ksigISUPPassive:
            return true;
        default:
            return false;
    }
}

uint32_t CasLineValidateTime(KLink& link) {
    uint32_t value = 0;
    config::KConfig<config::SystemConfig>::instance()->GetValue(
        "CasLineValidateTime", value, static_cast<unsigned>(link.GetSerial()), link.GetIndex(), "",
        0);
    return value ? value : kDefaultCasLineValidateTime;
}

KRiviz::KLinkConfig BuildLinkConfig(KLink& link) {
    const KSignaling signaling = link.GetSignaling();
    KRiviz::KLinkConfig record;
    const bool common = IsCommonChannelSignaling(signaling);
    if (link.IsT1())
        record.lineType = common ? KRiviz::KLinkConfig::T1CommonChannelLine
                                 : KRiviz::KLinkConfig::T1Line;
    else
        record.lineType = KRiviz::KLinkConfig::E1Line;
    record.clockFromLine = link.ReceivesClock() ? 1 : 0;
    record.crc4 = link.Crc4Enabled() ? 1 : 0;
    record.startTime = link.GetTimers().StartTime;
    record.releaseTime = link.GetTimers().ReleaseTime;
    record.alarmTime = link.GetTimers().AlarmTime;
    record.errorCounterCheckInterval =
        config::KConfig<config::SystemConfig>::instance()->Get()->ErrorCounterCheckInterval;
    record.cas = IsCasSignaling(signaling) ? 1 : 0;
    record.casLineValidateTime = CasLineValidateTime(link);
    record.constant = KRiviz::KLinkConfig::Constant;
    record.commonChannel = common ? 1 : 0;
    record.reserved1 = 0;
    record.reserved2 = 0;
    record.signaling = static_cast<uint32_t>(signaling);
    return record;
}

void SendBool(KRivizDevice& device, Cmd code, uint32_t group, uint32_t id, bool on) {
    rozozi::KPlainData<bool> value(on);
    device.SendToClient(code, group, id, value);
}

template <typename T>
void SendValue(KRivizDevice& device, Cmd code, uint32_t id, T value) {
    rozozi::KPlainData<T> plain(value);
    device.SendToClient(code, 0, id, plain);
}

}  // namespace

KRivizMessageHandler::KRivizMessageHandler(KRivizDevice& owner) : device(owner) {}

KRivizDevice& KRivizMessageHandler::GetRivizDevice(KDevice* candidate) {
    if (!candidate)
        throw KBaseException("Bad attempt of converting KDevice in KRivizDevice (no device)");
    auto* module = dynamic_cast<KRivizDevice*>(candidate);
    if (!module)
        throw KBaseException("Bad attempt of converting KDevice in KRivizDevice (dev=%u)",
                             static_cast<unsigned>(candidate->GetSerial()));
    return *module;
}

// ---- Links ---------------------------------------------------------------------

void KRivizMessageHandler::SendLinkConfig(uint32_t number, const KChannelGroupProfile&) {
    if (!device.IsConfigured())
        return;
    KLink& link = *device.GetLink(number);
    const KRiviz::KLinkConfig record = BuildLinkConfig(link);
    if (device.IsEqualsCurrentConfig(number, record) && !device.IsResendMarked(number))
        return;
    logger.LogLink(klNotice, device.GetSerial(), static_cast<int>(number),
                   "Link configuration updated, resetting link");
    KRiviz::KLinkConfig sent = record;
    device.SendToClient(Cmd::LINK_CONFIG_SEND, number, 0, sent);
    device.SetNewConfig(number, record);
    device.ClearResendMark(number);
    StartLink(number);
}

void KRivizMessageHandler::ConfigureCRC4(uint32_t link, bool on) {
    if (device.IsConfigured())
        SendBool(device, Cmd::ENABLE_CRC, link, 0, on);
}

void KRivizMessageHandler::StartLink(uint32_t link) {
    if (!device.IsConfigured())
        return;
    device.SendToClient(Cmd::LINK_START, link, 0);
    logger.LogLink(klNotice, device.GetSerial(), static_cast<int>(link), "Link start");
}

void KRivizMessageHandler::StopLink(uint32_t link) {
    device.SendToClient(Cmd::LINK_STOP, link, 0);
}

void KRivizMessageHandler::RetrieveLinkConfig(uint32_t link) {
    if (device.IsConfigured())
        device.SendToClient(Cmd::LINK_CONFIG_RETRIEVE, link, 0);
}

void KRivizMessageHandler::RequestLinkErrors(KDevice*, uint32_t link) {
    device.SendToClient(Cmd::LINK_ERRORS_REQUEST, link, 0);
}

void KRivizMessageHandler::ClearLinkErrors(KDevice*, uint32_t link) {
    device.SendToClient(Cmd::LINK_ERRORS_CLEAR, link, 0);
}

void KRivizMessageHandler::HdlcLinkActivateRequest(KDevice*, uint32_t link) {
    device.SendToClient(Cmd::HDLC_ACTIVATE_REQUEST, link, 0);
}

void KRivizMessageHandler::HdlcPhysicalDataRequest(KDevice*, uint32_t link, const void* data,
                                                   uint32_t length) {
    if (length >= rozozi::KBufferHolder::MaxSize)
        throw KBaseException("HDLC frame too long (link=%u size=%u)", link, length);
    rozozi::KBufferHolder frame;
    frame.Assign(data, length);
    device.SendToClient(Cmd::HDLC_DATA_REQU, link, 0, frame);
}

// ---- Line signalling -------------------------------------------------------------

void KRivizMessageHandler::RequestLineState(const KChannelRef& channel) {
    device.SendToClient(Cmd::CAS_GET_STATE, LinkOf(channel), channel->GetLinkChannelNumber());
}

void KRivizMessageHandler::SetLine(const KChannelRef& channel, uint8_t bits) {
    rozozi::KPlainData<uint8_t> value(bits);
    device.SendToClient(Cmd::CAS_SET_STATE, LinkOf(channel), channel->GetLinkChannelNumber(),
                        value);
}

void KRivizMessageHandler::SetDetectionTrigger(const KChannelRef& channel) {
    device.SendToClient(Cmd::CAS_TRIGGER_DETECTION, LinkOf(channel),
                        channel->GetLinkChannelNumber());
}

void KRivizMessageHandler::EnableAudioCAS(const KChannelRef& channel, bool on) {
    SetAudioCCS(channel, static_cast<int16_t>(channel->GetLinkChannelNumber()), on);
}

void KRivizMessageHandler::SetAudioCCS(const KChannelRef& channel, int16_t timeslot, bool on) {
    KRiviz::KAudioPathData path;
    path.channel = static_cast<uint16_t>(channel->GetLinkChannelNumber());
    path.peerTimeslot = static_cast<uint16_t>(timeslot);
    path.enable = on ? 1 : 0;
    device.SendToClient(Cmd::SET_AUDIO_PATH, 0, LinkOf(channel), path);
}

void KRivizMessageHandler::ConfigureMFC(const KChannelRef& channel, KCallStatus status) {
    KRiviz::KMfcConfigureData data;
    switch (status) {
        case kcsFree:
            ClearFrequencies(channel);
            data.mode = KRiviz::KMfcConfigureData::NoCall;
            break;
        case kcsIncoming:
            data.mode = KRiviz::KMfcConfigureData::IncomingCall;
            break;
        case kcsOutgoing:
            data.mode = KRiviz::KMfcConfigureData::OutgoingCall;
            break;
        default:
            throw KBaseException("Invalid CallStatus value (dev=%u ch=%d callstatus=%d)",
                                 static_cast<unsigned>(device.GetSerial()),
                                 static_cast<int>(DeviceChannel(channel)),
                                 static_cast<int>(status));
    }
    device.SendToClient(Cmd::DSP_CONFIGURE_MFC, 0, DeviceChannel(channel), data);
}

void KRivizMessageHandler::SendMfc(const KChannelRef& channel, uint8_t digit) {
    KRiviz::KGenerateMfcData data;
    data.digit = digit;
    switch (channel->GetCurrentCallStatus()) {
        case kcsIncoming:
            data.side = KRiviz::KGenerateMfcData::Incoming;
            break;
        case kcsOutgoing:
            data.side = KRiviz::KGenerateMfcData::Outgoing;
            break;
        default:
            data.side = KRiviz::KGenerateMfcData::NoCall;
            break;
    }
    device.SendToClient(Cmd::DSP_SEND_MFC, 0, DeviceChannel(channel), data);
}

// ---- Analog lines and modems -------------------------------------------------------

void KRivizMessageHandler::SetHook(const KChannelRef& channel, KHook::Options option) {
    SendValue(device, Cmd::FXO_HOOK_CONTROL, channel->GetGroupChannelNumber(), option);
}

void KRivizMessageHandler::SetRing(const KChannelRef& channel, KRing::Options option) {
    SendValue(device, Cmd::FXS_RING_CONTROL, channel->GetGroupChannelNumber(), option);
}

void KRivizMessageHandler::Flash(const KChannelRef& channel, uint32_t time) {
    SendValue(device, Cmd::FXO_FLASH, channel->GetGroupChannelNumber(), time);
}

void KRivizMessageHandler::EnableHighImpedanceEvents(const KChannelRef& channel, bool on) {
    device.SendToClient(on ? Cmd::FXOHI_HIGH_IMP_EVENTS_EN : Cmd::FXOHI_HIGH_IMP_EVENTS_DIS, 0,
                        channel->GetGroupChannelNumber());
}

void KRivizMessageHandler::EnableModem(const KChannelRef& channel) {
    device.SendToClient(Cmd::GSM_ENABLE, 0, channel->GetGroupChannelNumber());
}

void KRivizMessageHandler::DisableModem(const KChannelRef& channel) {
    device.SendToClient(Cmd::GSM_DISABLE, 0, channel->GetGroupChannelNumber());
}

void KRivizMessageHandler::SendAtCommand(const KChannelRef& channel, const char* command,
                                         bool eol) {
    const size_t length = command ? strlen(command) : 0;
    if (length + 1 >= rozozi::KBufferHolder::MaxSize)
        throw KBaseException("AT command too long (dev=%u ch=%d size=%u)",
                             static_cast<unsigned>(device.GetSerial()),
                             static_cast<int>(DeviceChannel(channel)),
                             static_cast<unsigned>(length));
    // Only the end of line added here may end the command: a CR or LF inside
    // the text would let outside data (a number, a USSD text) start another.
    if (length && (memchr(command, '\r', length) || memchr(command, '\n', length)))
        throw KBaseException("AT command refused: line end inside (dev=%u ch=%d)",
                             static_cast<unsigned>(device.GetSerial()),
                             static_cast<int>(DeviceChannel(channel)));
    rozozi::KBufferHolder bytes;
    bytes.Allocate(static_cast<uint32_t>(length + (eol ? 1 : 0)));
    if (length)
        memcpy(bytes.GetData(), command, length);
    if (eol)
        bytes.GetData()[length] = '\r';
    device.SendToClient(Cmd::GSM_AT_COMMAND, 0, channel->GetGroupChannelNumber(), bytes);
}

void KRivizMessageHandler::GsmLedControl(const KChannelRef& channel, char led) {
    SendValue(device, Cmd::GSM_LED_CONTROL, channel->GetGroupChannelNumber(), led);
}

void KRivizMessageHandler::GetFXOLineState(const KChannelRef& channel) {
    device.SendToClient(Cmd::FXO_GET_LINE_STATE, channel->GetGroupChannelNumber());
}

void KRivizMessageHandler::SetLineImpedance(const KChannelRef& channel, uint32_t value) {
    SendValue(device, Cmd::FXO_LINE_IMPEDANCE, channel->GetGroupChannelNumber(), value);
}

void KRivizMessageHandler::SetLineDistance(const KChannelRef& channel, uint32_t value) {
    SendValue(device, Cmd::FXS_LINE_DISTANCE, channel->GetGroupChannelNumber(), value);
}

void KRivizMessageHandler::SimClientControl(const KChannelRef& channel, bool on) {
    SendBool(device, Cmd::SIMCLIENT_CONTROL, 0, channel->GetGroupChannelNumber(), on);
}

// ---- DSP ---------------------------------------------------------------------------

uint32_t KRivizMessageHandler::BeepFrequency(uint32_t tone) {
    static constexpr uint32_t frequencies[] = {697, 770, 852, 941, 1209, 1336, 1477, 1633, 425, 1100};
    return tone < std::size(frequencies) ? frequencies[tone] : 4000;
}

void KRivizMessageHandler::Beep(const KChannelRef& channel, uint32_t tone, uint32_t time) {
    KRiviz::KFrequencyData data;
    data.frequency = BeepFrequency(tone);
    data.duration = time;
    device.SendToClient(Cmd::DSP_SEND_FREQUENCY, 0, DeviceChannel(channel), data);
}

void KRivizMessageHandler::SetVolume(const KChannelRef& channel, KFeatureLocation::Location side,
                                     uint16_t volume) {
    Cmd code;
    if (side == KFeatureLocation::Input)
        code = Cmd::DSP_INPUT_VOLUME;
    else if (side == KFeatureLocation::Output)
        code = Cmd::DSP_OUTPUT_VOLUME;
    else
        throw KNotImplementedException("%s with FeatureLocation::%s", "SetVolume",
                                       KFeatureLocation::NameOf(side));
    SendValue(device, code, DeviceChannel(channel), volume);
}

void KRivizMessageHandler::ActivateAgc(const KChannelRef& channel,
                                       KFeatureLocation::Location side, bool on) {
    Cmd code;
    if (side == KFeatureLocation::Input)
        code = on ? Cmd::DSP_INPUT_AGC_ENABLE : Cmd::DSP_INPUT_AGC_DISABLE;
    else if (side == KFeatureLocation::Output)
        code = on ? Cmd::DSP_OUTPUT_AGC_ENABLE : Cmd::DSP_OUTPUT_AGC_DISABLE;
    else
        throw KNotImplementedException("%s with FeatureLocation::%s", "ActivateAgc",
                                       KFeatureLocation::NameOf(side));
    device.SendToClient(code, 0, DeviceChannel(channel));
}

void KRivizMessageHandler::SetDetectionTones(const KChannelRef& channel, uint32_t flags) {
    device.SendToClient((flags & 4) ? Cmd::DSP_PULSE_DETECTION_EN : Cmd::DSP_PULSE_DETECTION_DIS, 0,
                        DeviceChannel(channel));
}

void KRivizMessageHandler::ActivateEchoCanceller(const KChannelRef& channel, bool on) {
    SendBool(device, Cmd::ECHOCANCELLER_ACTIVE, 0, DeviceChannel(channel), on);
}

void KRivizMessageHandler::RetrieveEchoCanceller() {
    device.SendToClient(Cmd::ECHOCANCELLER_RETRIEVE, 0, 0);
}

void KRivizMessageHandler::ActivateDtmfSuppression(const KChannelRef& channel, bool on) {
    device.SendToClient(on ? Cmd::DSP_DTMF_SUPPRESSION_EN : Cmd::DSP_DTMF_SUPPRESSION_DIS, 0,
                        DeviceChannel(channel));
}

void KRivizMessageHandler::ActivateFskDetection(const KChannelRef& channel, bool on,
                                                KDemodFSKFrequencies::Frequency frequencies,
                                                char value) {
    KRiviz::KDetectFSKMsg data;
    data.frequencies = frequencies;
    data.parameter = value;
    device.SendToClient(on ? Cmd::DSP_FSK_DETECTION_EN : Cmd::DSP_FSK_DETECTION_DIS, 0,
                        DeviceChannel(channel), data);
}

void KRivizMessageHandler::SendDtmf(const KChannelRef& channel, char digit, bool& finished) {
    finished = false;
    SendDtmfDigits(channel, rozozi::kstring(1, digit));
}

void KRivizMessageHandler::SendDtmfBuffer(const KChannelRef& channel, const char* digits,
                                          uint32_t length) {
    SendDtmfDigits(channel, rozozi::kstring(digits, length));
}

// The generation times of the channel's settings go with the digits; the
// module plays them one after the other.
void KRivizMessageHandler::SendDtmfDigits(const KChannelRef& channel,
                                          const rozozi::kstring& digits) {
    KDSPGenerationConfig generation;
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        "Generation", generation, static_cast<unsigned>(device.GetSerial()),
        channel->GetGroup() ? channel->GetGroup()->GetGroupIndex() : 0, channel->GetTech(),
        DeviceChannel(channel));
    SendDtmfBuffer(channel, digits, generation.DtmfGenTime, generation.SilenceGenTimeDtmf);
}

void KRivizMessageHandler::SendDtmfBuffer(const KChannelRef& channel,
                                          const rozozi::kstring& digits, uint32_t toneTime,
                                          uint32_t pauseTime) {
    KRiviz::KGenerateDtmfMsg data;
    data.digits = digits;
    data.toneTime = toneTime;
    data.pauseTime = pauseTime;
    device.SendToClient(Cmd::DSP_SEND_DTMF, 0, DeviceChannel(channel), data);
}

void KRivizMessageHandler::SendFSK(const KChannelRef& channel, FSKGenParams& params) {
    if (params.data.size() > rozozi::KBufferHolder::MaxSize)
        throw KBaseException("Maximum buffer size of %d exceed (%d)",
                             static_cast<int>(rozozi::KBufferHolder::MaxSize),
                             static_cast<int>(params.data.size()));
    KRiviz::KGenerateFSKMsg data;
    data.format = params.format;
    data.modulation = params.modulation;
    data.attenuation = params.attenuation;
    data.seizureBits = params.seizureBits;
    data.markBits = params.markBits;
    data.data.Assign(params.data.data(), static_cast<uint32_t>(params.data.size()));
    device.SendToClient(Cmd::DSP_SEND_FSK, 0, DeviceChannel(channel), data);
}

void KRivizMessageHandler::GenerateFrequency(const KChannelRef& channel,
                                             KGeneratingFrequency::Frequency frequency, uint32_t) {
    SendValue(device, Cmd::DSP_SEND_TONE, DeviceChannel(channel), frequency);
}

void KRivizMessageHandler::ClearFrequencies(const KChannelRef& channel) {
    device.SendToClient(Cmd::DSP_CLEAR_TONES, 0, DeviceChannel(channel));
}

void KRivizMessageHandler::GenerateCadence(const KChannelRef& channel, const uint32_t* times,
                                           uint32_t count, uint32_t) {
    KRiviz::KGenerateCadenceMsg data;
    if (times)
        data.times.assign(times, times + count);
    device.SendToClient(Cmd::DSP_SEND_CADENCE, 0, DeviceChannel(channel), data);
}

void KRivizMessageHandler::ClearCadence(const KChannelRef& channel) {
    device.SendToClient(Cmd::DSP_CLEAR_CADENCE, 0, DeviceChannel(channel));
}

// ---- Detection profiles ------------------------------------------------------------

void KRivizMessageHandler::SetChannelToDspProfile(const KChannelRef& channel,
                                                  const rozozi::kstring& name) {
    using Set = config::KConfigLocale<config::KDSPDetectionProfiles>;
    Set::init();
    const auto& custom = *Set::custom_locale_configuration_;
    auto slot = std::find(profileSlots.begin(), profileSlots.end(), name);
    if (slot == profileSlots.end()) {
        const auto profile = custom.Get(name);
        if (profileSlots.size() >= MaxDspProfiles)
            throw KBaseException("D[%d] - Too many configured DSP detection profiles in this device",
                                 device.GetSerial());
        const KDSPDetectionParams params = config::detail::fromConfig(*profile);
        rozozi::KBufferHolder bytes;
        bytes.Assign(params.Bytes().data(), KDSPDetectionParams::Size);
        device.SendToClient(Cmd::DSP_DETEC_PROFILE_CONFIG, 0,
                            static_cast<uint32_t>(profileSlots.size()), bytes);
        profileSlots.push_back(name);
        slot = profileSlots.end() - 1;
    }
    custom.Get(name);
    SendValue(device, Cmd::DSP_SET_CHANNEL_PROFILE, DeviceChannel(channel),
              static_cast<uint32_t>(slot - profileSlots.begin()));
}
