#include "VX9/Config/InternalConfigs.h"

namespace config {

namespace {
using V = KInternalConfigValues;
const KValueKey<V> kKeys[] = {
    {"VX9ClientBuffer", &V::VX9ClientBuffer},
};
}  // namespace

InternalConfigs::InternalConfigs() : KValuesSection("system", "InternalConfigs", kcrOptional, "") {}

void InternalConfigs::LoadConfig(YAML::Node const& node) {
    Update([&](V& values) { LoadValueKeys(node, values, kKeys, false); });
}

std::unique_ptr<KReloadable> InternalConfigs::CloneForValidation() {
    return std::make_unique<InternalConfigs>();
}

uint32_t InternalConfigs::ClientBufferBytes(uint32_t units) {
    if (units == 0 || units > MaxClientBuffer)
        units = DefaultClientBuffer;
    return units * ClientBufferUnit;
}

}  // namespace config
