#include "board/Arch/DaVinci/DspCommandSet.h"

#include <bit>
#include <cmath>
#include <vector>

#include "ROzozi/KContextMutex.h"
#include "board/Arch/DaVinci/DspCore.h"

namespace {

enum Code : uint16_t {
    CM_GEN_1FREQ = 273,
    CM_GEN_2FREQ = 289,
    CM_GEN_FSK = 305,
    CM_SET_OUTPUT_VOLUME = 368,
    CM_SET_INPUT_VOLUME = 369,
    CM_DIS_OUTPUT_AGC = 372,
    CM_EN_OUTPUT_AGC = 373,
    CM_DIS_INPUT_AGC = 374,
    CM_EN_INPUT_AGC = 375,
    CM_DIS_DTMF_SUP = 416,
    CM_EN_DTMF_SUP = 417,
    CM_DIS_DTMF_DET = 418,
    CM_EN_DTMF_DET = 419,
    CM_DIS_MFC_LO_DET = 420,
    CM_EN_MFC_LO_DET = 421,
    CM_DIS_MFC_HI_DET = 422,
    CM_EN_MFC_HI_DET = 423,
    CM_DIS_PULSE_DET = 440,
    CM_EN_PULSE_DET = 441,
    CM_DIS_CALLERID = 480,
    CM_EN_CALLERID = 481,
    CM_SET_C_PROFILE = 753,
    CM_SET_R_PROFILE = 754,
    CM_CONFIG_CUSTOM_TONE = 759,
    CM_CONFIG_PROFILE = 767,
};

constexpr uint32_t kMaxProfile = 6;

uint16_t Low(uint32_t value) {
    return uint16_t(value & 0xFFFF);
}
uint16_t High(uint32_t value) {
    return uint16_t(value >> 16);
}
uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

}  // namespace

DspCommandSet& DspCommandSet::Ref() {
    static DspCommandSet commands;
    return commands;
}

void DspCommandSet::Send(std::initializer_list<uint16_t> words) {
    DspCore::Queue(words.begin(), uint32_t(words.size()));
}

bool DspCommandSet::KnownChannel(const char* command, uint32_t channel, uint32_t count) const {
    if (channel <= ChannelCount && count <= ChannelCount - channel)
        return true;
    DeviceLogFormat(DspCore::error, "%s refused: %u DSP channels from %u, beyond the %u kept",
                    command, count, channel, ChannelCount);
    return false;
}

void DspCommandSet::GenerateFrequency(uint32_t channel, uint32_t frequency, int32_t level) {
    Send({CM_GEN_1FREQ, Low(channel), Low(frequency), Low(uint32_t(level))});
}

void DspCommandSet::GenerateTwoFrequencies(uint32_t channel, uint32_t frequency1,
                                           uint32_t frequency2, int32_t level) {
    Send({CM_GEN_2FREQ, Low(channel), Low(frequency1), Low(frequency2), Low(uint32_t(level))});
}

void DspCommandSet::GenerateFsk(uint32_t channel, const KRiviz::KGenerateFSKMsg& message) {
    const uint32_t bytes = message.data.GetSize();
    if (bytes > MaxFskBytes) {
        DeviceLogFormat(DspCore::error,
                        "CM_GEN_FSK refused on DSP channel %u: %u data bytes, at most %u", channel,
                        bytes, MaxFskBytes);
        return;
    }
    const uint32_t attenuation = Bits(message.attenuation);
    std::vector<uint16_t> words = {
        CM_GEN_FSK,       Low(channel),      Low(message.format), Low(message.modulation),
        Low(attenuation), High(attenuation), message.seizureBits, message.markBits,
        uint16_t(bytes)};
    const uint8_t* data = message.data.GetData();
    for (uint32_t i = 0; i < bytes; ++i)
        words.push_back(data[i]);
    DspCore::Queue(words.data(), uint32_t(words.size()));
}

void DspCommandSet::SetOutputVolume(uint32_t channel, int32_t volume) {
    Send({CM_SET_OUTPUT_VOLUME, Low(channel), Low(uint32_t(volume))});
}

void DspCommandSet::SetInputVolume(uint32_t channel, int32_t volume) {
    Send({CM_SET_INPUT_VOLUME, Low(channel), Low(uint32_t(volume))});
}

void DspCommandSet::DisableOutputAgc(uint32_t channel) {
    Send({CM_DIS_OUTPUT_AGC, Low(channel)});
}
void DspCommandSet::EnableOutputAgc(uint32_t channel) {
    Send({CM_EN_OUTPUT_AGC, Low(channel)});
}
void DspCommandSet::DisableInputAgc(uint32_t channel) {
    Send({CM_DIS_INPUT_AGC, Low(channel)});
}
void DspCommandSet::EnableInputAgc(uint32_t channel) {
    Send({CM_EN_INPUT_AGC, Low(channel)});
}
void DspCommandSet::DisableDtmfSuppression(uint32_t channel) {
    Send({CM_DIS_DTMF_SUP, Low(channel)});
}
void DspCommandSet::EnableDtmfSuppression(uint32_t channel) {
    Send({CM_EN_DTMF_SUP, Low(channel)});
}
void DspCommandSet::DisableDtmfDetection(uint32_t channel) {
    Send({CM_DIS_DTMF_DET, Low(channel)});
}
void DspCommandSet::EnableDtmfDetection(uint32_t channel) {
    Send({CM_EN_DTMF_DET, Low(channel)});
}
void DspCommandSet::DisableMfcLoDetection(uint32_t channel) {
    Send({CM_DIS_MFC_LO_DET, Low(channel)});
}
void DspCommandSet::EnableMfcLoDetection(uint32_t channel) {
    Send({CM_EN_MFC_LO_DET, Low(channel)});
}
void DspCommandSet::DisableMfcHiDetection(uint32_t channel) {
    Send({CM_DIS_MFC_HI_DET, Low(channel)});
}
void DspCommandSet::EnableMfcHiDetection(uint32_t channel) {
    Send({CM_EN_MFC_HI_DET, Low(channel)});
}
void DspCommandSet::DisablePulseDetection(uint32_t channel) {
    Send({CM_DIS_PULSE_DET, Low(channel)});
}
void DspCommandSet::EnablePulseDetection(uint32_t channel) {
    Send({CM_EN_PULSE_DET, Low(channel)});
}
void DspCommandSet::DisableCallerId(uint32_t channel) {
    Send({CM_DIS_CALLERID, Low(channel)});
}
void DspCommandSet::EnableCallerId(uint32_t channel, uint32_t, uint32_t) {
    Send({CM_EN_CALLERID, Low(channel)});
}

void DspCommandSet::StoreChannelProfile(uint32_t channel, uint32_t profile) {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    if (!KnownChannel("CM_SET_C_PROFILE", channel))
        return;
    Send({CM_SET_C_PROFILE, Low(channel), Low(profile)});
    if (profile != DefaultProfile)
        profiles[channel] = Low(profile);
}

void DspCommandSet::SetChannelProfile(uint32_t channel) {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    if (!KnownChannel("CM_SET_C_PROFILE", channel))
        return;
    Send({CM_SET_C_PROFILE, Low(channel), profiles[channel]});
}

void DspCommandSet::ResetChannelProfile(uint32_t channel) {
    Send({CM_SET_C_PROFILE, Low(channel), DefaultProfile});
}

void DspCommandSet::SetRangeProfile(uint32_t first, uint32_t count, uint32_t profile) {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    if (!KnownChannel("CM_SET_R_PROFILE", first, count))
        return;
    Send({CM_SET_R_PROFILE, Low(first), Low(count), Low(profile)});
    if (profile == DefaultProfile)
        return;
    for (uint32_t channel = first; channel < first + count; ++channel)
        profiles[channel] = Low(profile);
}

void DspCommandSet::ConfigCustomTone(uint32_t index, const DspDefs::CustomDetectionTone& tone) {
    const uint32_t tolerance = Bits(tone.Tolerance / 100.0f);
    const uint32_t maxPower = Bits(LevelToPower(tone.MaxPower));
    const uint32_t minPower = Bits(LevelToPower(tone.MinPower));
    Send({CM_CONFIG_CUSTOM_TONE, Low(index), Low(tone.Frequency), Low(tone.ValidationTime),
          High(tolerance), Low(tolerance), High(maxPower), Low(maxPower), High(minPower),
          Low(minPower)});
}

void DspCommandSet::SendProfile(uint32_t profile, const uint32_t* values) {
    std::vector<uint16_t> words = {CM_CONFIG_PROFILE, Low(profile), 0, ProfileValues};
    for (uint32_t i = 0; i < ProfileValues; ++i) {
        words.push_back(High(values[i]));
        words.push_back(Low(values[i]));
    }
    DspCore::Queue(words.data(), uint32_t(words.size()));
}

void DspCommandSet::ConfigProfile(uint32_t profile, const uint32_t (&values)[ProfileValues]) {
    if (profile > kMaxProfile)
        return;
    SendProfile(profile, values);
}

void DspCommandSet::ConfigDefaultProfile() {
    SendProfile(DefaultProfile, DefaultProfileValues().data());
}

void DspCommandSet::ClearChannelProfiles() {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    profiles.fill(0);
}

uint16_t DspCommandSet::StoredProfile(uint32_t channel) const {
    rozozi::KContextMutex hold(DspCore::ProtocolHandlerMutex);
    return channel < ChannelCount ? profiles[channel] : 0;
}

float DspCommandSet::LevelToPower(int32_t level) {
    const float exponent = float((double(float(level)) - 6.1503) / 10.0);
    return powf(10.0f, exponent);
}

const std::array<uint32_t, DspCommandSet::ProfileValues>& DspCommandSet::DefaultProfileValues() {
    static const std::array<uint32_t, ProfileValues> values = [] {
        std::array<uint32_t, ProfileValues> made{};
        const int32_t levels[15] = {0, -36, 0, -39, 0, -36, 0, -36, 0, -36, 0, -36, 0, -36, -18};
        for (int i = 0; i < 15; ++i)
            made[size_t(i)] = Bits(LevelToPower(levels[i]));
        // The second keeps the bits the DSP was tuned with, not the float
        // nearest to 0.0630957.
        const uint32_t floats[12] = {Bits(0.025f), 0x3D813855u,  Bits(0.3f),   Bits(0.8f),
                                     Bits(400.0f), Bits(450.0f), Bits(0.075f), Bits(0.075f),
                                     Bits(0.015f), Bits(0.015f), Bits(0.015f), Bits(4.0f)};
        const uint32_t integers[12] = {25, 48, 40, 32, 32, 32, 32, 32, 48, 80, 100, 24};
        for (int i = 0; i < 12; ++i) {
            made[size_t(15 + i)] = floats[i];
            made[size_t(27 + i)] = integers[i];
        }
        return made;
    }();
    return values;
}
