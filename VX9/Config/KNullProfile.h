#pragma once

#include "VX9/Config/KSignalingProfile.h"

// The part of signallings without settings of their own: reads nothing, and
// there is one shared instance of it.
class KNullProfile final : public KSignalingProfile {
public:
    static const std::shared_ptr<KNullProfile>& Instance();

    void LoadFrom(YAML::Node const&) override {}
    // The shared instance itself.
    std::shared_ptr<KSignalingProfile> Clone() const override { return Instance(); }

private:
    KNullProfile() = default;
};
