/*
 * Maps a section type to the document name its section loads, or "Invalid" when out of range.
 */
#include "VX9/Config/TargetConfig.h"

#include <array>

namespace config {

namespace {
constexpr std::array<const char*, _TargetConfigType::Count> kTargetNames{"Features", "DSP"};
}

const char* _TargetConfigType::ToString(value type) {
    return type >= 0 && type < Count ? kTargetNames[type] : "Invalid";
}

}  // namespace config
