#include "VX9/Mixer/KMixerConfig.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "ROzozi/KConfig.h"
#include "VX9/Config/KDSPDetectionConfig.h"
#include "VX9/Config/KDSPGenerationConfig.h"
#include "VX9/Config/TargetConfig.h"
#include "VX9/Mixer/KMixerDevice.h"

namespace {

// The board's own entries: link 0, channel 0 of its kind.
constexpr unsigned kBoardLink = 0;
constexpr uint8_t kAgcGain = 0x05;
constexpr uint8_t kPlayerAgcGain = 0x08;
constexpr int kDefaultGranularity = 4;

void PutHigh(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// A timing in the DSP's units of the board's audio granularity.
uint8_t Ticks(uint32_t milliseconds, int granularity) {
    return static_cast<uint8_t>((static_cast<int>(milliseconds) - granularity) / granularity);
}

template <typename T>
T DspValue(KMixerDevice* device, const char* key, T fallback) {
    T value = fallback;
    config::KConfig<config::DSPConfig>::instance()->GetValue(
        key, value, static_cast<unsigned>(device->GetSerial()), kBoardLink, device->GetTech(), 0);
    return value;
}

void Send(KMixerDevice* device, const std::vector<uint8_t>& bytes) {
    KMixerConfig::SendBoardCommand(device, kcgSecond, bytes.data(), static_cast<int>(bytes.size()));
}

}  // namespace

int KMixerConfig::SendBoardCommand(KMixerDevice* device, int group, const uint8_t* bytes,
                                   int length) {
    return device->SendBoardCommand(static_cast<KCommandGroup>(group), bytes, length);
}

void KMixerConfig::CalculaPotenciadBm(int16_t level, uint8_t& high, uint8_t& low) {
    const int clamped = std::clamp<int>(level, -46, 0);
    const auto value =
        static_cast<uint32_t>(std::pow(10.0, (clamped - 3.14) / 10.0) * 32768.0 + 0.5);
    high = static_cast<uint8_t>(value >> 8);
    low = static_cast<uint8_t>(value);
}

void KMixerConfig::ConfigVolumeBeep(KMixerDevice* device, double volume) {
    uint32_t value = 0x8000;
    if (volume > 0.0 && volume < 2.0)
        value = static_cast<uint32_t>(volume * 32768.0) & 0xFFFF;
    std::vector<uint8_t> command{CmdBeepVolume};
    PutHigh(command, value);
    Send(device, command);
}

void KMixerConfig::ConfigCommon(KMixerDevice* device) {
    KDSPDetectionConfig detection;
    KDSPGenerationConfig generation;
    const auto serial = static_cast<unsigned>(device->GetSerial());
    auto& dsp = *config::KConfig<config::DSPConfig>::instance();
    dsp.GetValue("Detection", detection, serial, kBoardLink, device->GetTech(), 0);
    dsp.GetValue("Generation", generation, serial, kBoardLink, device->GetTech(), 0);
    const auto suppression = DspValue<uint32_t>(device, "DtmfSuppressionDelay", 8);
    const auto agc = DspValue<int32_t>(device, "AgcGain", 4);
    const auto playerAgc = DspValue<int32_t>(device, "PlayerAgcGain", 32);
    const int type = device->GetDeviceType();
    int g = device->Descriptor().GetIntDef("AudioGranularity", kDefaultGranularity);
    if (g <= 0)
        g = kDefaultGranularity;  // a zero granularity would divide by zero

    std::vector<uint8_t> command{CmdDtmfSuppression};
    PutHigh(command, suppression * 8);
    Send(device, command);

    const std::vector<uint8_t> times{
        Ticks(detection.SilenceDetectValidationTime, g),
        Ticks(detection.DtmfDetectValidationTime, g),
        static_cast<uint8_t>((16 - g) / g),
        Ticks(detection.DialToneDetectValidationTime, g),
        static_cast<uint8_t>((32 - g) / g),
        static_cast<uint8_t>((32 - g) / g),
        static_cast<uint8_t>((32 - g) / g),
        Ticks(detection.FaxDetecValidationTime, g),
        Ticks(detection.FaxDetecValidationTime, g),
        Ticks(detection.VoiceDetecValidationTime, g),
    };
    command = {CmdDetectionTimes};
    command.insert(command.end(), times.begin(), times.end());
    command.push_back(static_cast<uint8_t>(*std::max_element(times.begin(), times.end()) + 8));
    Send(device, command);

    command = {CmdGenerationTimes};
    PutHigh(command, generation.DtmfGenTime * 8);
    PutHigh(command, generation.SilenceGenTimeDtmf * 8);
    Send(device, command);

    std::vector<int32_t> levels{detection.VoicePower, 0, detection.DtmfPower, 0,
                                detection.DialTonePower};
    for (int n = 0; n < 5; ++n) {
        levels.push_back(0);
        levels.push_back(-36);
    }
    command = {CmdPowerLevels};
    for (int32_t level : levels) {
        uint8_t high = 0;
        uint8_t low = 0;
        CalculaPotenciadBm(static_cast<int16_t>(std::clamp<int32_t>(level, INT16_MIN, INT16_MAX)),
                           high, low);
        command.push_back(high);
        command.push_back(low);
    }
    Send(device, command);

    command = {CmdDialToneBand, 0x08};
    PutHigh(command, static_cast<uint32_t>(detection.DialToneMinFreq * 8.192) & 0xFFFF);
    uint32_t maximum = static_cast<uint32_t>(detection.DialToneMaxFreq * 8.192) & 0xFFFF;
    if ((type == 1 || type == 5) && maximum == 0x0E66)
        maximum = 0x0F1A;
    PutHigh(command, maximum);
    Send(device, command);

    if (type != 6 && type != 8 && type != 9)
        Send(device, {CmdAgc, kAgcGain, static_cast<uint8_t>(std::clamp(agc * 4, 1, 127))});
    if (!device->HasE1() && type != 2 && type != 8 && type != 6 && type != 9) {
        int player = std::min(playerAgc * 4, 127);
        if (player <= 7)
            player = 8;
        Send(device, {CmdAgc, kPlayerAgcGain, static_cast<uint8_t>(player)});
    }

    ConfigVolumeBeep(device, generation.BeepVolume);
}
