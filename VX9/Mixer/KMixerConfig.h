#pragma once
// The start-up settings every DSP board gets: detection and generation
// timings, power thresholds, the dial-tone band, the AGC gains and the beep
// volume, computed from the DSP feature configuration of the board. Sent
// as second-group board commands when the board starts and again when it
// re-sends its configuration.

#include <cstdint>

class KMixerDevice;

class KMixerConfig {
public:
    static constexpr uint8_t CmdDtmfSuppression = 0x4A;
    static constexpr uint8_t CmdDetectionTimes = 0x33;
    static constexpr uint8_t CmdGenerationTimes = 0x34;
    static constexpr uint8_t CmdPowerLevels = 0x3D;
    static constexpr uint8_t CmdDialToneBand = 0x37;
    static constexpr uint8_t CmdAgc = 0x52;
    static constexpr uint8_t CmdBeepVolume = 0x4B;

    // A missing DSP configuration throws "Feature configs not yet loaded".
    static void ConfigCommon(KMixerDevice* device);
    static void ConfigVolumeBeep(KMixerDevice* device, double volume);
    // The DSP's linear value of a level in dBm (-46 to 0), high byte first.
    static void CalculaPotenciadBm(int16_t level, uint8_t& high, uint8_t& low);
    static int SendBoardCommand(KMixerDevice* device, int group, const uint8_t* bytes, int length);
};
