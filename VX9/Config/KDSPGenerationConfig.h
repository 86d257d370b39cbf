#pragma once
// The DSP generation entry: the value of the targeted setting "Generation"
// of the "DSP" target list. DTMF dialling takes its digit and pause times,
// beeps their tone, duration and volume.

#include <yaml-cpp/yaml.h>

#include <cstdint>

#include "VX9/Config/KDSPDefaults.h"

// The tones the DSP generates a beep with, by their generator index.
enum KDSPBeepTone : uint32_t {
    kbt697Hz = 0,
    kbt770Hz = 1,
    kbt852Hz = 2,
    kbt941Hz = 3,
    kbt1209Hz = 4,
    kbt1336Hz = 5,
    kbt1477Hz = 6,
    kbt1633Hz = 7,
    kbt425Hz = 8,
    kbt1100Hz = 9,
    kbtCount
};
const char* GetStringBeepTone(KDSPBeepTone tone);
// The generator index of a frequency; a frequency without one beeps at 1209 Hz.
KDSPBeepTone BeepToneOf(uint32_t hertz);

struct KDSPGenerationConfig {
    using D = KDSPDefaults;

    uint32_t DtmfGenTime = D::DtmfGenTime;                // ms of a DTMF digit
    uint32_t SilenceGenTimeDtmf = D::SilenceGenTimeDtmf;  // ms of silence after a digit
    KDSPBeepTone BeepFrequency = kbt1209Hz;
    uint32_t BeepDuration = D::BeepDuration;  // ms
    double BeepVolume = 1.0;

    bool operator==(const KDSPGenerationConfig&) const = default;
};

// Every key takes the entry's value or its default, whatever it held before;
// "BeepFrequency" is written in Hz.
void operator>>(YAML::Node const& node, KDSPGenerationConfig& config);
