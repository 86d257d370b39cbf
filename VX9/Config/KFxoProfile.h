#pragma once
// The FXO part of a channel-group profile (lines to a central office).

#include <cstdint>

#include "ROzozi/kstring.h"
#include "VX9/Config/KSignalingProfile.h"

class KFxoProfile final : public KSignalingProfile {
public:
    struct def {
        enum values : uint32_t {
            RingsToNotify = 1,
            SeizeTimeout = 7000,
            FlashTime = 400,
            MaxFlashTime = 600,
            FlashValidationTime = 500,
            LineTerminationImpedance = 600,
        };
    };
    static constexpr const char* DefaultCallerIdProfile = "DTMF Anatel";

    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KFxoProfile>(*this);
    }
    bool operator==(const KFxoProfile&) const = default;

    uint32_t RingsToNotify = def::RingsToNotify;
    bool DisconnectOnPolarityReversal = false;
    uint32_t SeizeTimeout = def::SeizeTimeout;
    uint32_t FlashTime = def::FlashTime;
    uint32_t FlashValidationTime = def::FlashValidationTime;
    uint32_t LineTerminationImpedance = def::LineTerminationImpedance;
    // A caller-ID detector profile.
    rozozi::kstring CallerIdProfile;
};
