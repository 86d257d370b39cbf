#pragma once
// Custom detection tones of dspprofiles.yaml: named lists of extra tones
// that the DSP of an Ethernet-attached module detects. A module receives the
// frequency, tolerance, validation time and the two powers of a tone; the
// tag names the tone on the host.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/Config/KProfilesConfig.h"

struct KDSPCustomTone {
    struct def {
        static constexpr int Frequency = 0;
        static constexpr float Tolerance = 5.0f;
        static constexpr int ValidationTime = 40;
        static constexpr int MaxPower = 0;
        static constexpr int MinPower = -36;
    };

    uint32_t Frequency = def::Frequency;            // Hz
    float Tolerance = def::Tolerance;               // as the module takes it
    uint32_t ValidationTime = def::ValidationTime;  // ms
    int32_t MaxPower = def::MaxPower;               // dBm0
    int32_t MinPower = def::MinPower;               // dBm0
    rozozi::kstring Tag;
};

void operator>>(YAML::Node const& node, KDSPCustomTone& tone);

struct KDSPCustomToneProfile {
    std::vector<KDSPCustomTone> tones;  // in document order
    rozozi::kstring name;
};

// Replaces the tone list with the tones of a sequence; a scalar holds none.
// The name is left alone.
void operator>>(YAML::Node const& node, KDSPCustomToneProfile& profile);

namespace config {

using KDSPCustomToneProfiles =
    KProfilesConfig<KDSPCustomToneProfile, _ProfilesConfigType::CustomDetectionTonesProfiles>;

// "CustomDetectionTonesProfiles": a sequence of mappings from profile names
// to sequences of tones. There is no built-in profile.
template <>
void KDSPCustomToneProfiles::LoadConfig(YAML::Node const& node);

}  // namespace config
