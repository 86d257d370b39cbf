#pragma once
// The reference ring cadence of the FXS ring scheduler, key "RefCadence" of
// the System document of system.yaml. Every bad value falls back on the
// default with a Warning; the section never refuses its document.

#include <memory>

#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "VX9/FXS/RingCadence.h"

class FXSRingThreadConfig : public config::KReloadable {
public:
    static constexpr uint32_t DefaultRing = 1000;
    static constexpr uint32_t DefaultSilence = 4000;
    static constexpr uint32_t MinRing = 100, MaxRing = 4000;
    static constexpr uint32_t MinSilence = 1000, MaxSilence = 10000;

    // The cadence is empty until the first load.
    FXSRingThreadConfig();

    void LoadConfig(YAML::Node const& node) override;
    // A copy that starts from this section's current cadence.
    std::unique_ptr<config::KReloadable> CloneForValidation() override;

    // The cadence in force; a reload replaces it with a new object.
    std::shared_ptr<const RingCadence> GetRefCadence() const { return cadence.Get(); }

    static RingCadence DefaultCadence();

private:
    // Why the cadence read is replaced by the default, or null to keep it.
    static const char* Refusal(bool found, const std::vector<uint32_t>& times);

    config::KSnapshot<RingCadence> cadence;
};
