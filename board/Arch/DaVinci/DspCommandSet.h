#pragma once
// The DSP operations of the board program as command words in the DSP
// core's command area: detectors on and off, volumes and gain control,
// tones, FSK, detection profiles and custom tones. Each command is appended
// in one piece under the DSP core's mutex and leaves with the next exchange;
// nothing waits for the DSP, whose answers come back as events.
//
// It also keeps the detection profile last set on each DSP channel (0 to
// 119), so that a channel can go to the built-in profile 7 and back.

#include <array>
#include <cstdint>
#include <initializer_list>

#include "board/Common/RivizRecords/KDspRecords.h"

class DspCommandSet {
public:
    static constexpr uint32_t ChannelCount = 120;
    static constexpr uint32_t ProfileValues = 39;
    static constexpr uint16_t DefaultProfile = 7;
    // FSK data bytes one command can carry: its 9 words, the data and the
    // terminating zero fill the command area.
    static constexpr uint32_t MaxFskBytes = 2037;

    static DspCommandSet& Ref();

    void GenerateFrequency(uint32_t channel, uint32_t frequency, int32_t level);
    void GenerateTwoFrequencies(uint32_t channel, uint32_t frequency1, uint32_t frequency2,
                                int32_t level);
    void GenerateFsk(uint32_t channel, const KRiviz::KGenerateFSKMsg& message);
    void SetOutputVolume(uint32_t channel, int32_t volume);
    void SetInputVolume(uint32_t channel, int32_t volume);
    void DisableOutputAgc(uint32_t channel);
    void EnableOutputAgc(uint32_t channel);
    void DisableInputAgc(uint32_t channel);
    void EnableInputAgc(uint32_t channel);
    void DisableDtmfSuppression(uint32_t channel);
    void EnableDtmfSuppression(uint32_t channel);
    void DisableDtmfDetection(uint32_t channel);
    void EnableDtmfDetection(uint32_t channel);
    void DisableMfcLoDetection(uint32_t channel);
    void EnableMfcLoDetection(uint32_t channel);
    void DisableMfcHiDetection(uint32_t channel);
    void EnableMfcHiDetection(uint32_t channel);
    void DisablePulseDetection(uint32_t channel);
    void EnablePulseDetection(uint32_t channel);
    void DisableCallerId(uint32_t channel);
    // The two further values are not sent.
    void EnableCallerId(uint32_t channel, uint32_t frequencies, uint32_t parameter);
    // Sets and stores the channel's profile (7 is never stored).
    void StoreChannelProfile(uint32_t channel, uint32_t profile);
    // Sets the channel's stored profile.
    void SetChannelProfile(uint32_t channel);
    // Sets the built-in profile; the stored one stays.
    void ResetChannelProfile(uint32_t channel);
    void SetRangeProfile(uint32_t first, uint32_t count, uint32_t profile);
    void ConfigCustomTone(uint32_t index, const DspDefs::CustomDetectionTone& tone);
    // Profiles 0 to 6 only; 39 values, each sent as 32 bits.
    void ConfigProfile(uint32_t profile, const uint32_t (&values)[ProfileValues]);
    void ConfigDefaultProfile();
    void ClearChannelProfiles();

    uint16_t StoredProfile(uint32_t channel) const;

    // 10^((level - 6.1503) / 10) in single precision.
    static float LevelToPower(int32_t level);
    // The built-in profile's 39 values.
    static const std::array<uint32_t, ProfileValues>& DefaultProfileValues();

private:
    DspCommandSet() = default;
    void Send(std::initializer_list<uint16_t> words);
    bool KnownChannel(const char* command, uint32_t channel, uint32_t count = 1) const;
    void SendProfile(uint32_t profile, const uint32_t* values);

    std::array<uint16_t, ChannelCount> profiles{};
};
