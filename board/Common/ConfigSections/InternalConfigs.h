#pragma once
// The "InternalConfigs" document of system.yaml: the multipliers that size
// the buffered channels of the envelope connections (the module control
// sessions, the client library's connection to the API server, a module's
// own connection to the host). A value of 0 or above 2048 falls back to the
// default without a message.

#include <cstdint>

#include "ROzozi/KValuesSection.h"

namespace config {

struct KInternalValues {
    static constexpr uint32_t DefaultBuffer = 90;
    static constexpr uint32_t DefaultObxBuffer = 7;
    static constexpr uint32_t MaxBuffer = 2048;

    uint32_t VX9ServerBuffer = DefaultBuffer;
    uint32_t VX9ClientBuffer = DefaultBuffer;
    uint32_t RivizBuffer = DefaultBuffer;  // x 1500 bytes per module session
    uint32_t QmxBuffer = DefaultBuffer;
    uint32_t ObxBuffer = DefaultObxBuffer;  // x 9000 bytes on the module
};

class InternalConfigs : public KValuesSection<KInternalValues> {
public:
    InternalConfigs();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    // Bytes of a buffer given in units of 1500 (the unit of the buffered
    // envelope channels); the value has already passed the bounds.
    static constexpr uint32_t BufferUnit = 1500;
    static uint32_t ClientBufferBytes(uint32_t units) { return units * BufferUnit; }
};

}  // namespace config
