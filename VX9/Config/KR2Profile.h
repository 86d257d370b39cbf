#pragma once
// The R2 part of a channel-group profile.

#include "VX9/Config/KR2ProfileData.h"
#include "VX9/Config/KSignalingProfile.h"

class KR2Profile final : public KR2ProfileData, public KSignalingProfile {
public:
    void LoadFrom(YAML::Node const& profile) override { LoadData(profile); }
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KR2Profile>(*this);
    }
    bool operator==(const KR2Profile&) const = default;
};
