#include "VX9/RIViZ/KRivizDspEventHandler.h"

#include <exception>

#include "ROzozi/DQ7/Basics/KSerializer.h"
#include "ROzozi/KEnvelope.h"
#include "ROzozi/kstring.h"
#include "VX9/Channels/Commands/KChannelBinding.h"
#include "VX9/Channels/KFXOChannel.h"
#include "VX9/Channels/KTChannelRef.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KEventCreation.h"
#include "VX9/KMonitor.h"
#include "VX9/Neighbours/KApiDeviceManager.h"
#include "VX9/RIViZ/KRivizDevice.h"
#include "VX9/RIViZ/KRivizServer.h"
#include "board/Common/RivizRecords/KDspRecords.h"

namespace {

using Evt = KRiviz::Evt::Codes;

// Item codes of the stream.
enum : uint16_t {
    kEnd = 0x0000,
    kEndAlternative = 0x10FF,
    kToneGenerated = 0x1130,
    kFskGenerated = 0x1131,
    kDetectionWithDuration = 0x11B0,
    kDetectionContinuous = 0x11B1,
    kPulseDigit = 0x11B9,
    kFskCharacter = 0x9002,
    kSkipOne = 0xBEEF,
    kFirmwareDebug = 0xDDDD,
    kSkipCounted = 0xDEAD,
    kCommandRefused = 0xEEEE,
    kOverflow = 0xFFFF,
};

constexpr uint32_t kFirmwareDebugWords = 16;
// The duration word counts units of 8 ms.
constexpr uint32_t kDurationUnitMs = 8;
constexpr const char kDtmfKeys[] = "0123456789ABCD*#";

// Tone kinds of a detection report.
enum : int32_t {
    kSilence = 0,
    kCallProgressTone = 1,
    kUnidentified = 4,
    kCustomTone = 5,
};

struct KTonePair {
    uint32_t first;
    uint32_t second;
};
// Call-progress pairs by the low two bits of the value; 0 is no pair.
constexpr KTonePair kTonePairs[] = {{0, 0}, {350, 440}, {480, 620}, {440, 480}};

KLogger& ServerLog() {
    return KRivizServer::GetServer().Log();
}

// The item as the module would have sent it alone, handed to the device's
// handler of that event.
void Deliver(KRivizDevice& device, Evt code, uint16_t channel,
             const rozozi::KSerializable& payload,
             void (KRivizDevice::*handler)(comm::KEnvelope&)) {
    comm::KEnvelope envelope(KRiviz::ControlModule, code, 0, channel, payload);
    (device.*handler)(envelope);
}

void Deliver(KRivizDevice& device, Evt code, uint16_t channel,
             void (KRivizDevice::*handler)(comm::KEnvelope&)) {
    Deliver(device, code, channel, rozozi::KEmptyData(), handler);
}

void DeliverTone(KRivizDevice& device, uint16_t channel, uint32_t frequency, uint32_t second,
                 int32_t kind, uint32_t duration, bool continuous) {
    KRiviz::KFreqDetectedData tone;
    tone.frequency = frequency;
    tone.secondFrequency = second;
    tone.kind = static_cast<uint32_t>(kind);
    tone.duration = duration;
    tone.continuous = continuous ? 1 : 0;
    Deliver(device, Evt::DSP_TONE_DETECTED, channel, tone, &KRivizDevice::DspToneDetectedHdlr);
}

rozozi::kstring Hex(const std::vector<uint16_t>& words, const char* format) {
    rozozi::kstring text;
    for (uint16_t word : words)
        text += rozozi::fstring(format, static_cast<unsigned>(word));
    return text;
}

}  // namespace

bool KRivizDspEventHandler::GetNextData(const std::vector<uint16_t>& words, uint32_t& position,
                                        uint16_t& out) {
    if (position >= MaxWords || position >= words.size())
        return false;
    out = words[position++];
    return true;
}

int32_t KRivizDspEventHandler::ConvertFreqToTone(uint32_t value) {
    switch (value & 0x0FFF) {
        case 1:
            return kSilence;
        case 425:
            return kCallProgressTone;
        case 600:
        case 1000:
            return 2;
        case 1100:
        case 2100:
            return 3;
        default:
            return kUnidentified;
    }
}

char KRivizDspEventHandler::ConvertDtmfToAscii(uint32_t value) {
    return kDtmfKeys[value & 0x0F];
}

void KRivizDspEventHandler::DspEventDataRecvHdlr(KRivizDevice& device, comm::KEnvelope& envelope) {
    rozozi::KBufferHolder bytes;
    envelope.GetPayload(bytes);
    std::vector<uint16_t> words(bytes.GetSize() / 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<uint16_t>(bytes.GetData()[2 * i] | bytes.GetData()[2 * i + 1] << 8);
    if (DeviceManager && DeviceManager->GetRawEvents())
        RaiseRawEvent(device, words);
    KBatch batch{device, words};
    uint16_t code = 0;
    while (batch.Next(code)) {
        try {
            if (!HandleItem(batch, code))
                return;
        } catch (const std::exception& e) {
            ServerLog().LogDev(klNotice, device.GetSerial(),
                               "Exception (%s) on handling dsp event: 0x%04X", e.what(),
                               static_cast<unsigned>(code));
        }
    }
}

void KRivizDspEventHandler::RaiseRawEvent(KRivizDevice& device, const std::vector<uint16_t>& words) {
    const rozozi::kstring text =
        "raw_orig=\"module\" raw_type=\"dsp\" raw_data=\"" + Hex(words, "%04x") + "\"";
    CreateAndEnqueueEvent(EvRawData, static_cast<KDevice*>(&device), text, 0, 0);
}

bool KRivizDspEventHandler::HandleItem(KBatch& batch, uint16_t code) {
    KRivizDevice& device = batch.device;
    uint16_t first = 0;
    uint16_t second = 0;
    switch (code) {
        case kEnd:
        case kEndAlternative:
            return false;
        case kToneGenerated:
        case kFskGenerated:
            if (!batch.Next(first))
                return false;
            if (code == kToneGenerated)
                Deliver(device, Evt::DSP_GENERATION_FINISH, first,
                        &KRivizDevice::DspEndOfGenerationHdlr);
            else
                Deliver(device, Evt::DSP_FSK_GENERATED, first,
                        &KRivizDevice::DspEndOfFskGenerationHdlr);
            return true;
        case kDetectionWithDuration:
        case kDetectionContinuous:
            return HandleDetection(batch, code);
        case kPulseDigit:
            if (!batch.Next(first) || !batch.Next(second))
                return false;
            Deliver(device, Evt::DSP_PULSE_DETECTED, first,
                    rozozi::KPlainData<uint32_t>(second), &KRivizDevice::DspPulseDetectionHdlr);
            return true;
        case kFskCharacter:
            if (!batch.Next(first) || !batch.Next(second))
                return false;
            Deliver(device, Evt::DSP_FSK_DETECTED, first,
                    rozozi::KPlainData<unsigned char>(static_cast<unsigned char>(second & 0xFF)),
                    &KRivizDevice::DspFskDetectedHdlr);
            return true;
        case kSkipOne:
            return batch.Next(first);
        case kFirmwareDebug: {
            rozozi::kstring text = "DSP_FW_DBG:";
            for (uint32_t i = 0; i < kFirmwareDebugWords && batch.Next(first); ++i)
                text += rozozi::fstring(" %04X", static_cast<unsigned>(first));
            ServerLog().LogDev(klTrace, device.GetSerial(), "%s", text.c_str());
            return true;
        }
        case kSkipCounted: {
            if (!batch.Next(first))
                return false;
            for (uint32_t i = 0; i <= first; ++i)
                if (!batch.Next(second))
                    return false;
            return true;
        }
        case kCommandRefused:
            if (!batch.Next(first))
                return false;
            ServerLog().LogDev(klWarning, device.GetSerial(),
                               "Invalid command sent to OBX DSP: 0x%04X",
                               static_cast<unsigned>(first));
            return true;
        case kOverflow:
            ServerLog().LogDev(klWarning, device.GetSerial(), "OBX DSP event buffer overflow");
            return false;
        default:
            ServerLog().LogDev(klNotice, device.GetSerial(), "DspBuffer:<%d> %s",
                               static_cast<int>(batch.words.size()),
                               Hex(batch.words, "%04X").c_str());
            ServerLog().LogDev(klWarning, device.GetSerial(), "Unknown dsp event: 0x%02X",
                               static_cast<unsigned>(code));
            return false;
    }
}

bool KRivizDspEventHandler::HandleDetection(KBatch& batch, uint16_t code) {
    uint16_t channel = 0;
    uint16_t value = 0;
    uint16_t duration = 0;
    const bool continuous = code == kDetectionContinuous;
    if (!batch.Next(channel) || !batch.Next(value) || (!continuous && !batch.Next(duration)))
        return false;
    KRivizDevice& device = batch.device;
    const uint32_t channels = device.GetChannelList().GetChannelCount();
    if (channel >= channels) {
        ServerLog().LogDev(klWarning, device.GetSerial(),
                           "Ignoring OBX DSP event 0x%04X-%04X-%04X, with channel:%d >= "
                           "ChannelCount:%d",
                           static_cast<unsigned>(code), static_cast<unsigned>(channel),
                           static_cast<unsigned>(value), static_cast<int>(channel),
                           static_cast<int>(channels));
        return true;
    }
    DeliverDetection(device, channel, value, duration * kDurationUnitMs, continuous);
    return true;
}

void KRivizDspEventHandler::DeliverDetection(KRivizDevice& device, uint16_t channel, uint16_t value,
                                             uint32_t duration, bool continuous) {
    if (value >= 0x2000 && value <= 0x20FF) {
        // A key is reported once, while it is still pressed.
        if (!continuous)
            return;
        if (device.GetDeviceType() == static_cast<int>(KRivizDevice::FxoType)) {
            KTChannelRef<KFXOChannel> line(device.GetChannelList().GetChannel(channel));
            // The line's own dialling is heard back by its detector.
            if (line->Binding().IsFxoDialling())
                return;
        }
        Deliver(device, Evt::DSP_DTMF_DETECTED, channel,
                rozozi::KPlainData<char>(ConvertDtmfToAscii(value)),
                &KRivizDevice::DspDtmfDetectedHdlr);
    } else if (value >= 0x2100 && value <= 0x21FF) {
        const KTonePair& pair = kTonePairs[value & 0x03];
        if (pair.first != 0)
            DeliverTone(device, channel, pair.first, pair.second, kCallProgressTone, duration,
                        continuous);
    } else if (value >= 0x2200 && value <= 0x23FF) {
        KRiviz::KGenerateMfcData mfc;
        mfc.digit = continuous ? static_cast<uint8_t>(value & 0xFF) : 0;
        Deliver(device, Evt::DSP_MFC_DETECTED, channel, mfc, &KRivizDevice::DspMfcDetectedHdlr);
    } else if (value >= 0x1000 && value <= 0x1FFF) {
        DeliverTone(device, channel, value & 0x0FFFu, 0, ConvertFreqToTone(value), duration,
                    continuous);
    } else if (value >= 0x5000 && value <= 0x5FFF) {
        DeliverTone(device, channel, value & 0x0FFFu, 0, kCustomTone, duration, continuous);
    } else if (value == 0x0001) {
        DeliverTone(device, channel, 0, 0, kSilence, duration, continuous);
    } else if (value == 0xF000) {
        DeliverTone(device, channel, 0, 0, kUnidentified, duration, continuous);
    } else if (Monitor) {
        Monitor->ApiLog().Log(klNotice, "Invalid signal from DSP: 0x%04X (dev=%d)",
                              static_cast<unsigned>(value), device.GetSerial());
    }
}
