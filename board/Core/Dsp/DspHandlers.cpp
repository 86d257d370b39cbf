// The host's DSP commands, each one DSP channel operation, and the two that
// need timing the DSP does not give: the cadence player and the DTMF string
// sender, whose steps after the first run on the process timer thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/TimerManager.h"
#include "board/Arch/DaVinci/DspCommandSet.h"
#include "board/Common/RivizRecords/KDspRecords.h"
#include "board/Common/RivizRecords/KRivizCodes.h"
#include "board/Core/CommandHandlers.h"
#include "board/Core/R2Manager.h"
#include "board/Core/Dsp/DspChannelOps.h"
#include "board/Core/KRivizClient.h"

namespace {

constexpr uint32_t kCadenceTone = 8;  // 425 Hz
constexpr uint32_t kProfileBytes = DspCommandSet::ProfileValues * 4;

// One mutex over the cadence tables and the hand-over of the records, so
// that a stop and a step running on the timer thread exclude each other.
std::mutex cadenceLock;

struct KCadence {
    uint32_t channel;
    std::vector<uint32_t> times;
    uint32_t next = 0;
};

struct KDtmfString {
    uint32_t channel;
    std::string digits;
    uint32_t next = 0;
    uint32_t toneTime, pauseTime;
};

bool Busy(uint32_t channel) {
    return channel < DspHandler::ChannelCount && DspHandler::ResourceBusy[channel] != 0;
}

void SendFinish(uint32_t channel) {
    KRiviz::SendEmptyEvent(KRiviz::Evt::DSP_DTMF_SEND_FINISH, 0, channel);
}

template <typename Record>
bool Read(const comm::KEnvelope& envelope, Record& record) {
    return ReadCommandPayload(envelope, record);
}

}  // namespace

DspHandler::FinishSink DspHandler::DtmfFinished = &SendFinish;

// ---- cadence player ----

void DspHandler::StartCadence(uint32_t channel, const KRiviz::KGenerateCadenceMsg& message) {
    if (channel >= ChannelCount || Busy(channel))
        return;
    auto* cadence = new KCadence{channel, message.times};
    {
        std::lock_guard<std::mutex> hold(cadenceLock);
        PlayingCadence[channel] = 1;
    }
    SendCadenceCallback(cadence);
}

void DspHandler::SendCadenceCallback(void* data) {
    std::unique_ptr<KCadence> cadence(static_cast<KCadence*>(data));
    const uint32_t channel = cadence->channel;
    std::lock_guard<std::mutex> hold(cadenceLock);
    CadenceTimerId[channel] = 0;
    if (PlayingCadence[channel] == 0) {
        DspClearTone(channel);
        return;
    }
    if (cadence->next % 2 == 1)
        DspClearTone(channel);
    else
        DspSendTone(channel, kCadenceTone);
    // Without times the tone stays on until the stop; nothing more to time.
    if (cadence->times.empty())
        return;
    const uint32_t ms = cadence->times[cadence->next];
    cadence->next = cadence->next + 1 == cadence->times.size() ? 0 : cadence->next + 1;
    KCadence* kept = cadence.release();
    CadenceTimerId[channel] = TimerManager::instance()->startTimer(ms, kept, &SendCadenceCallback);
    if (CadenceTimerId[channel] == TimerManager::INVALID_TIMER_ID)
        delete kept;
}

void DspHandler::StopCadence(uint32_t channel) {
    if (channel >= ChannelCount || Busy(channel))
        return;
    std::lock_guard<std::mutex> hold(cadenceLock);
    if (CadenceTimerId[channel] != 0)
        delete static_cast<KCadence*>(TimerManager::instance()->stopTimer(CadenceTimerId[channel]));
    PlayingCadence[channel] = 0;
    CadenceTimerId[channel] = 0;
    DspClearTone(channel);
}

// ---- DTMF sender ----

void DspHandler::SendDtmfCallback(void* data) {
    std::unique_ptr<KDtmfString> dtmf(static_cast<KDtmfString*>(data));
    if (dtmf->next == dtmf->digits.size()) {
        DtmfFinished(dtmf->channel);
        return;
    }
    const char digit = dtmf->digits[dtmf->next++];
    DspSendDtmfDigit(dtmf->channel, digit, int32_t(dtmf->toneTime));
    const uint32_t ms = dtmf->toneTime + dtmf->pauseTime;
    KDtmfString* kept = dtmf.release();
    if (TimerManager::instance()->startTimer(ms, kept, &SendDtmfCallback) ==
        TimerManager::INVALID_TIMER_ID)
        delete kept;
}

// ---- handlers ----

void DspHandler::SendTone(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint32_t> tone(0);
    if (Read(envelope, tone))
        DspSendTone(envelope.id, tone.value);
}

void DspHandler::SendCadence(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KGenerateCadenceMsg message;
    if (Read(envelope, message))
        StartCadence(envelope.id, message);
}

void DspHandler::SendDtmf(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (Busy(envelope.id))
        return;
    KRiviz::KGenerateDtmfMsg message;
    if (!Read(envelope, message))
        return;
    SendDtmfCallback(new KDtmfString{envelope.id, std::string(message.digits.c_str()), 0,
                                     message.toneTime, message.pauseTime});
}

void DspHandler::ClearTone(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    DspClearTone(envelope.id);
}

void DspHandler::ClearCadence(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    StopCadence(envelope.id);
}

void DspHandler::ConfigMfc(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KMfcConfigureData mode;
    if (!Read(envelope, mode))
        return;
    switch (mode.mode) {
        case 0:
            DspDisableMfcDetection(envelope.id);
            break;
        case 1:
            DspEnableMfcLoDetection(envelope.id);
            break;
        case 2:
            DspEnableMfcHiDetection(envelope.id);
            break;
        default:
            break;
    }
}

void DspHandler::SendMfc(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KGenerateMfcData mfc;
    if (!Read(envelope, mfc))
        return;
    switch (mfc.side) {
        case 0:
            DspClearTone(envelope.id);
            break;
        case 1:
            DspSendMfcBackward(envelope.id, mfc.digit);
            break;
        case 2:
            DspSendMfcForward(envelope.id, mfc.digit);
            break;
        default:
            break;
    }
}

void DspHandler::SetInputVolume(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<int16_t> volume(0);
    if (!Read(envelope, volume))
        return;
    DspInputVolumeCommand(envelope.id, volume.value);
    // The board R2 engine restores the host's volume when its register
    // lets the channel go.
    R2Manager* r2 = MessageHandler::R2M;
    if (volume.value != 0 && r2 && r2->IsChannelEnabled(envelope.id))
        r2->SetInputVolume(envelope.id, uint16_t(volume.value));
}

void DspHandler::SetOutputVolume(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<int16_t> volume(0);
    if (Read(envelope, volume))
        DspSetOutputVolume(envelope.id, volume.value);
}

void DspHandler::SendFrequency(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KFrequencyData frequency;
    if (Read(envelope, frequency))
        DspSendFrequency(envelope.id, frequency.frequency, int32_t(frequency.duration));
}

void DspHandler::SetChannelProfile(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KPlainData<uint32_t> profile(0);
    if (Read(envelope, profile))
        DspSetChannelProfile(envelope.id, profile.value);
}

void DspHandler::DetectionProfileConfig(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    rozozi::KBufferHolder buffer;
    if (!Read(envelope, buffer))
        return;
    if (buffer.GetSize() > kProfileBytes) {
        DeviceLogFormat(KRiviz::KRivizClient::warn,
                        "DSP profile %u refused: %u bytes, at most %u", envelope.id,
                        buffer.GetSize(), kProfileBytes);
        return;
    }
    uint32_t values[DspCommandSet::ProfileValues] = {};
    const uint8_t* bytes = buffer.GetData();
    for (uint32_t i = 0; i < buffer.GetSize(); ++i)
        values[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    DspCommandSet::Ref().ConfigProfile(envelope.id, values);
}

void DspHandler::CustomDetectionConfig(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    DspDefs::CustomDetectionTone tone;
    if (Read(envelope, tone))
        DspConfigCustomTone(envelope.id, tone);
}

void DspHandler::SendFSK(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KGenerateFSKMsg message;
    if (Read(envelope, message))
        DspSendFsk(envelope.id, message);
}

void DspHandler::EnableFskDetection(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    KRiviz::KDetectFSKMsg message;
    if (Read(envelope, message))
        DspEnableFskDetection(envelope.id, message.frequencies, uint8_t(message.parameter));
}

namespace {

template <void (*operation)(uint32_t)>
void Switch(KRiviz::KRivizClient*, comm::KEnvelope& envelope) {
    if (CheckCommandObject(KCommandObject::DspChannel, envelope))
        operation(envelope.id);
}

}  // namespace

DspHandler::Handler DspHandler::SwitchHandler(uint16_t code) {
    using namespace KRiviz::Cmd;
    switch (code) {
        case DSP_DTMF_SUPPRESSION_EN: return &Switch<&DspEnableDtmfSuppression>;
        case DSP_DTMF_SUPPRESSION_DIS: return &Switch<&DspDisableDtmfSuppression>;
        case DSP_INPUT_AGC_ENABLE: return &Switch<&DspEnableInputAgc>;
        case DSP_INPUT_AGC_DISABLE: return &Switch<&DspDisableInputAgc>;
        case DSP_OUTPUT_AGC_ENABLE: return &Switch<&DspEnableOutputAgc>;
        case DSP_OUTPUT_AGC_DISABLE: return &Switch<&DspDisableOutputAgc>;
        case DSP_DTMF_DETECTION_EN: return &Switch<&DspEnableDtmfDetection>;
        case DSP_DTMF_DETECTION_DIS: return &Switch<&DspDisableDtmfDetection>;
        case DSP_PULSE_DETECTION_EN: return &Switch<&DspEnablePulseDetection>;
        case DSP_PULSE_DETECTION_DIS: return &Switch<&DspDisablePulseDetection>;
        case DSP_FSK_DETECTION_DIS: return &Switch<&DspDisableFskDetection>;
        default: return nullptr;
    }
}
