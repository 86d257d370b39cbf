#include "board/Common/ConfigSections/InternalConfigs.h"

namespace config {

namespace {

using V = KInternalValues;

const KValueKey<V> kKeys[] = {
    {"VX9ServerBuffer", &V::VX9ServerBuffer},
    {"VX9ClientBuffer", &V::VX9ClientBuffer},
    {"RivizBuffer", &V::RivizBuffer},
    {"QmxBuffer", &V::QmxBuffer},
    {"ObxBuffer", &V::ObxBuffer},
};

uint32_t Bounded(uint32_t value, uint32_t fallback) {
    return value == 0 || value > V::MaxBuffer ? fallback : value;
}

}  // namespace

InternalConfigs::InternalConfigs() : KValuesSection("system", "InternalConfigs", kcrOptional, "") {}

void InternalConfigs::LoadConfig(YAML::Node const& node) {
    Update([&](V& values) {
        // Every key is optional: a key that is absent keeps its default.
        values = V{};
        LoadValueKeys(node, values, kKeys, false);
        values.VX9ServerBuffer = Bounded(values.VX9ServerBuffer, V::DefaultBuffer);
        values.VX9ClientBuffer = Bounded(values.VX9ClientBuffer, V::DefaultBuffer);
        values.RivizBuffer = Bounded(values.RivizBuffer, V::DefaultBuffer);
        values.QmxBuffer = Bounded(values.QmxBuffer, V::DefaultBuffer);
        values.ObxBuffer = Bounded(values.ObxBuffer, V::DefaultObxBuffer);
    });
}

std::unique_ptr<KReloadable> InternalConfigs::CloneForValidation() {
    return std::make_unique<InternalConfigs>();
}

}  // namespace config
