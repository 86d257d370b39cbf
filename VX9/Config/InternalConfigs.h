#pragma once
// The "InternalConfigs" document of system.yaml: settings kept for the
// system's own tuning rather than for a site's set-up.

#include <cstdint>

#include "VX9/Config/KValuesSection.h"

namespace config {

struct KInternalConfigValues {
    // The client library's send buffer, in units of 1500 bytes.
    uint32_t VX9ClientBuffer = 90;
};

class InternalConfigs : public KValuesSection<KInternalConfigValues> {
public:
    static constexpr uint32_t DefaultClientBuffer = 90;
    static constexpr uint32_t MaxClientBuffer = 2048;
    static constexpr uint32_t ClientBufferUnit = 1500;

    InternalConfigs();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    // The client's send buffer in bytes: a unit count of 0 or above 2048
    // counts as the default.
    static uint32_t ClientBufferBytes(uint32_t units);
};

}  // namespace config
