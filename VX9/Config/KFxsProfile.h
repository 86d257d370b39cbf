#pragma once
// The FXS part of a channel-group profile (lines to telephones).

#include <cstdint>
#include <vector>

#include "ROzozi/kstring.h"
#include "VX9/Config/KSignalingProfile.h"

class KFxsProfile final : public KSignalingProfile {
public:
    struct def {
        enum values : uint32_t {
            FlashThresholdTime = 0,
            FlashValidationTime = 500,
            LineDistance = 1,
            CadenceCount = 4,
        };
    };
    static constexpr const char* DefaultCallerIdProfile = "DTMF Anatel";

    KFxsProfile() { ResetCadenceTimes(); }

    void LoadFrom(YAML::Node const& profile) override;
    std::shared_ptr<KSignalingProfile> Clone() const override {
        return std::make_shared<KFxsProfile>(*this);
    }
    bool operator==(const KFxsProfile&) const = default;

    // Ring 1000, pause 4000, twice.
    void ResetCadenceTimes();

    // Ring on, off, on, off in ms.
    std::vector<uint32_t> CadenceTimes;
    // A flash shorter than this is ignored; below FlashValidationTime.
    uint32_t FlashThresholdTime = def::FlashThresholdTime;
    uint32_t FlashValidationTime = def::FlashValidationTime;
    // 1 short line, 2 long line.
    uint32_t LineDistance = def::LineDistance;
    // A caller-ID generator profile.
    rozozi::kstring CallerIdProfile;

private:
    void LoadCadence(YAML::Node const& node);
    void WarnUnsynchronizedCadence() const;
};
