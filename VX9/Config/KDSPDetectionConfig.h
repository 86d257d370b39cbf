#pragma once
// The DSP detection entry: the value of the targeted setting "Detection" of
// the "DSP" target list, read by call progress and by the board
// configuration of PCI and USB devices.

#include <yaml-cpp/yaml.h>

#include <cstdint>

#include "VX9/Config/KDSPDefaults.h"

struct KDSPDetectionConfig {
    using D = KDSPDefaults;

    uint32_t DtmfDetectValidationTime = D::DtmfDetectValidationTime;          // ms
    uint32_t DialToneDetectValidationTime = D::DialToneDetectValidationTime;  // ms
    uint32_t SilenceDetectValidationTime = D::SilenceDetectValidationTime;    // ms
    uint32_t VoiceDetecValidationTime = D::VoiceDetecValidationTime;          // ms
    uint32_t FaxDetecValidationTime = D::FaxDetecValidationTime;              // ms
    int32_t DialTonePower = D::DialTonePower;                                 // dBm0
    int32_t VoicePower = D::VoicePower;                                       // dBm0
    int32_t DtmfPower = D::DtmfPower;                                         // dBm0
    uint32_t DialToneMinFreq = D::DialToneMinFreq;                            // Hz
    uint32_t DialToneMaxFreq = D::DialToneMaxFreq;                            // Hz

    bool operator==(const KDSPDetectionConfig&) const = default;
};

// Every key takes the entry's value or its default, whatever it held before.
void operator>>(YAML::Node const& node, KDSPDetectionConfig& config);
