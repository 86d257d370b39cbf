#include "VX9/Config/KDSPDetectionConfig.h"

#include "ROzozi/KConfigLoad.h"

void operator>>(YAML::Node const& node, KDSPDetectionConfig& config) {
    using config::Load;
    using D = KDSPDefaults;
    Load(node, "DtmfDetectValidationTime", config.DtmfDetectValidationTime,
         D::DtmfDetectValidationTime, true);
    Load(node, "DialToneDetectValidationTime", config.DialToneDetectValidationTime,
         D::DialToneDetectValidationTime, true);
    Load(node, "SilenceDetectValidationTime", config.SilenceDetectValidationTime,
         D::SilenceDetectValidationTime, true);
    Load(node, "VoiceDetecValidationTime", config.VoiceDetecValidationTime,
         D::VoiceDetecValidationTime, true);
    Load(node, "FaxDetecValidationTime", config.FaxDetecValidationTime, D::FaxDetecValidationTime,
         true);
    Load(node, "DialTonePower", config.DialTonePower, D::DialTonePower, true);
    Load(node, "VoicePower", config.VoicePower, D::VoicePower, true);
    Load(node, "DtmfPower", config.DtmfPower, D::DtmfPower, true);
    Load(node, "DialToneMinFreq", config.DialToneMinFreq, D::DialToneMinFreq, true);
    Load(node, "DialToneMaxFreq", config.DialToneMaxFreq, D::DialToneMaxFreq, true);
}
