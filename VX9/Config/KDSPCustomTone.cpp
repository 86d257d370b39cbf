#include "VX9/Config/KDSPCustomTone.h"

#include "ROzozi/KConfigLoad.h"

void operator>>(YAML::Node const& node, KDSPCustomTone& tone) {
    using config::Load;
    using D = KDSPCustomTone::def;
    Load(node, "Frequency", tone.Frequency, D::Frequency, true);
    Load(node, "Tolerance", tone.Tolerance, D::Tolerance, true);
    Load(node, "ValidationTime", tone.ValidationTime, D::ValidationTime, true);
    Load(node, "MaxPower", tone.MaxPower, D::MaxPower, true);
    Load(node, "MinPower", tone.MinPower, D::MinPower, true);
    Load(node, "Tag", tone.Tag, "", true);
}

void operator>>(YAML::Node const& node, KDSPCustomToneProfile& profile) {
    config::LoadList(node, profile.tones, false);
}

namespace config {

template <>
void KDSPCustomToneProfiles::LoadConfig(YAML::Node const& node) {
    // Profiles left out of the document keep their last tones.
    auto next = std::make_shared<KProfileMap>(*GetProfiles());
    if (!detail::HasElements(node)) {
        Publish(std::move(next));
        return;
    }
    for (const YAML::Node& item : node) {
        for (const auto& entry : item) {
            rozozi::kstring name;
            ReadElement(entry.first, name);
            KDSPCustomToneProfile profile;
            profile.name = name;
            entry.second >> profile;
            (*next)[name] = std::make_shared<const KDSPCustomToneProfile>(std::move(profile));
        }
    }
    Publish(std::move(next));
}

}  // namespace config
