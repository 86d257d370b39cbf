#pragma once
// Defaults of the DSP detection and generation entries of the "DSP" target
// list of system.yaml.

#include <cstdint>

struct KDSPDefaults {
    enum values : int32_t {
        // "Detection"
        DtmfDetectValidationTime = 48,
        DialToneDetectValidationTime = 40,
        SilenceDetectValidationTime = 48,
        VoiceDetecValidationTime = 80,
        FaxDetecValidationTime = 32,
        DialTonePower = -39,
        VoicePower = -42,
        DtmfPower = -36,
        DialToneMinFreq = 400,
        DialToneMaxFreq = 450,
        // "Generation"
        DtmfGenTime = 100,
        SilenceGenTimeDtmf = 100,
        BeepDuration = 2048,
    };
};
