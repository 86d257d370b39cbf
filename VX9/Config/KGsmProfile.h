#pragma once
// The GSM part of a channel-group profile: the modem layer's keys, read from
// the profile's mapping.

#include "VX9/Config/KSignalingProfile.h"
#include "gsm/KGsmProfileKeys.h"

class KGsmProfile final : public KSignalingProfile, public KGsmProfileKeys {
public:
    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KGsmProfile>(*this);
    }
    bool operator==(const KGsmProfile&) const = default;
};
