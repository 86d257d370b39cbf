#include "VX9/Config/KDSPGenerationConfig.h"

#include <array>

#include "ROzozi/KConfigLoad.h"

namespace {

struct KBeepToneRow {
    uint32_t hertz;
    const char* name;
};

constexpr std::array<KBeepToneRow, kbtCount> kBeepTones{{
    {697, "697 Hz"},
    {770, "770 Hz"},
    {852, "852 Hz"},
    {941, "941 Hz"},
    {1209, "1209 Hz"},
    {1336, "1336 Hz"},
    {1477, "1477 Hz"},
    {1633, "1633 Hz"},
    {425, "425 Hz"},
    {1100, "1100 Hz"},
}};

}  // namespace

const char* GetStringBeepTone(KDSPBeepTone tone) {
    return tone < kbtCount ? kBeepTones[tone].name : "Invalid";
}

KDSPBeepTone BeepToneOf(uint32_t hertz) {
    for (size_t tone = 0; tone < kBeepTones.size(); ++tone)
        if (kBeepTones[tone].hertz == hertz)
            return static_cast<KDSPBeepTone>(tone);
    return kbt1209Hz;
}

void operator>>(YAML::Node const& node, KDSPGenerationConfig& config) {
    using config::Load;
    using D = KDSPDefaults;
    Load(node, "DtmfGenTime", config.DtmfGenTime, D::DtmfGenTime, true);
    Load(node, "SilenceGenTimeDtmf", config.SilenceGenTimeDtmf, D::SilenceGenTimeDtmf, true);
    uint32_t hertz = 0;
    Load(node, "BeepFrequency", hertz, 0, true);
    config.BeepFrequency = BeepToneOf(hertz);
    Load(node, "BeepDuration", config.BeepDuration, D::BeepDuration, true);
    Load(node, "BeepVolume", config.BeepVolume, 1.0, true);
}
