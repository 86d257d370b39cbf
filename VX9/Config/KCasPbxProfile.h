#pragma once
// The line-side CAS part of a channel-group profile (PBX extensions on E1).

#include <cstdint>

#include "VX9/Config/KSignalingProfile.h"

class KCasPbxProfile final : public KSignalingProfile {
public:
    struct def {
        enum values : uint32_t {
            ReleaseTime = 1500,
            AbandonTime = 5000,
            LongSignalingTime = 300,
            FlashTime = 400,
            MaxFlashTime = 600,
            ShortSignalingTime = 0,
            RingsToNotify = 2,
            SeizeTimeout = 7000,
        };
    };

    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KCasPbxProfile>(*this);
    }
    bool operator==(const KCasPbxProfile&) const = default;

    bool UseAddressSignaling = true;
    bool UseAnswerSupervision = true;
    bool UseFarEndDisconnect = true;
    uint32_t ReleaseTime = def::ReleaseTime;
    uint32_t AbandonTime = def::AbandonTime;
    uint32_t LongSignalingTime = def::LongSignalingTime;
    uint32_t FlashTime = def::FlashTime;
    // Below LongSignalingTime, or 0 when short signals are not told apart.
    uint32_t ShortSignalingTime = def::ShortSignalingTime;
    uint32_t RingsToNotify = def::RingsToNotify;
    uint32_t SeizeTimeout = def::SeizeTimeout;
};
