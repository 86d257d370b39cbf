#pragma once
// DSP detection profiles of dspprofiles.yaml: the thresholds with which the
// DSP of an Ethernet-attached module detects DTMF, dial tone, single and
// dual tones, silence, voice and MFC on a channel, and their DSP-ready form
// that the module receives.

#include <yaml-cpp/yaml.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/Config/KProfilesConfig.h"

struct KDSPProfileDefaults {
    enum values : int32_t {
        DtmfMaxPower = 0,
        DtmfMinPower = -36,
        DialToneMaxPower = 0,
        DialToneMinPower = -39,
        t600HzMaxPower = 0,
        t600HzMinPower = -36,
        t1000HzMaxPower = 0,
        t1000HzMinPower = -36,
        t1100HzMaxPower = 0,
        t1100HzMinPower = -36,
        t2100HzMaxPower = 0,
        t2100HzMinPower = -36,
        DualToneMaxPower = 0,
        DualToneMinPower = -36,
        SilenceMaxPower = -42,
        AgcMaxGain = 4,
        DtmfSuppressionTime = 10,
        DtmfValidationTime = 48,
        DialToneValidationTime = 40,
        t600HzValidationTime = 32,
        t1000HzValidationTime = 32,
        t1100HzValidationTime = 32,
        t2100HzValidationTime = 32,
        DualToneValidationTime = 32,
        SilenceValidationTime = 48,
        VoiceValidationTime = 80,
        MfcValidationTime = 24,
    };
    static constexpr float DtmfTolerance = 2.5f;
    static constexpr int32_t DtmfMaxTwist = -12;
    static constexpr float DtmfMaxHarmonicDist = 0.7f;
    static constexpr float DialToneMaxHarmonicDist = 0.8f;
    static constexpr uint32_t DialToneMinFreq = 400;
    static constexpr uint32_t DialToneMaxFreq = 450;
    static constexpr float t600HzTolerance = 7.5f;
    static constexpr float t1000HzTolerance = 7.5f;
    static constexpr float t1100HzTolerance = 1.5f;
    static constexpr float t2100HzTolerance = 1.5f;
    static constexpr float DualToneTolerance = 1.5f;
};

// One detection profile. Powers in whole dBm0, tolerances in percent, times
// in ms. Every setting starts at its default.
class KDSPDetectionProfile {
public:
    static constexpr const char* DefaultProfile = "Default";
    static constexpr const char* GSMDefaultProfile = "GSMDefault";
    static constexpr const char* FXODefaultProfile = "FXODefault";

    KDSPDetectionProfile();

    // The profile's name in the document; empty for a built-in profile
    // that no document named.
    rozozi::kstring name;

    int32_t DtmfMaxPower;
    int32_t DtmfMinPower;
    int32_t DialToneMaxPower;
    int32_t DialToneMinPower;
    int32_t t600HzMaxPower;
    int32_t t600HzMinPower;
    int32_t t1000HzMaxPower;
    int32_t t1000HzMinPower;
    int32_t t1100HzMaxPower;
    int32_t t1100HzMinPower;
    int32_t t2100HzMaxPower;
    int32_t t2100HzMinPower;
    int32_t DualToneMaxPower;
    int32_t DualToneMinPower;
    int32_t SilenceMaxPower;
    float DtmfTolerance;
    int32_t DtmfMaxTwist;  // dB
    float DtmfMaxHarmonicDist;
    float DialToneMaxHarmonicDist;
    uint32_t DialToneMinFreq;  // Hz
    uint32_t DialToneMaxFreq;  // Hz
    float t600HzTolerance;
    float t1000HzTolerance;
    float t1100HzTolerance;
    float t2100HzTolerance;
    float DualToneTolerance;
    int32_t AgcMaxGain;
    uint32_t DtmfSuppressionTime;
    uint32_t DtmfValidationTime;
    uint32_t DialToneValidationTime;
    uint32_t t600HzValidationTime;
    uint32_t t1000HzValidationTime;
    uint32_t t1100HzValidationTime;
    uint32_t t2100HzValidationTime;
    uint32_t DualToneValidationTime;
    uint32_t SilenceValidationTime;
    uint32_t VoiceValidationTime;
    uint32_t MfcValidationTime;
};

// Every setting takes the document's value or its default, whatever it held
// before; the name is left alone.
void operator>>(YAML::Node const& node, KDSPDetectionProfile& profile);

// The DSP-ready form of a profile, the payload of the module's detection
// profile command: 39 little-endian 32-bit values (floats and unsigned
// numbers), 156 bytes without gaps.
class KDSPDetectionParams {
public:
    static constexpr size_t Size = 156;
    // The largest validation time plus 20 ms.
    static constexpr size_t LongestValidationOffset = 148;

    void PutFloat(size_t offset, float value);
    void PutWord(size_t offset, uint32_t value);
    float FloatAt(size_t offset) const;
    uint32_t WordAt(size_t offset) const;

    const std::array<uint8_t, Size>& Bytes() const { return bytes; }

private:
    std::array<uint8_t, Size> bytes{};
};

namespace config {

using KDSPDetectionProfiles =
    KProfilesConfig<KDSPDetectionProfile, _ProfilesConfigType::DspProfiles>;

// "DspProfiles": a sequence of mappings from profile names to profiles. The
// three built-in profiles are always there; a profile the document names
// takes the default of every key it omits, built-in ones included.
template <>
void KDSPDetectionProfiles::LoadConfig(YAML::Node const& node);

namespace detail {
// Whole dBm0 to a linear power.
float dbm0ToFloat(int value);
// Whole dB to a linear power ratio.
float dbToFloat(int value);
KDSPDetectionParams fromConfig(KDSPDetectionProfile const& profile);
}  // namespace detail

}  // namespace config
