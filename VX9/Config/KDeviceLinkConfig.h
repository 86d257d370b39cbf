#pragma once
// One E1 or T1 link of a device in devices.yaml.

#include <yaml-cpp/yaml.h>

#include "ROzozi/kstring.h"

namespace config {

struct KDeviceLinkConfig {
    rozozi::kstring Type;  // "E1" or "T1"
    rozozi::kstring Profile;
    rozozi::kstring Name;
};

// Reads a link mapping; a Type other than "E1" or "T1" refuses the document.
void operator>>(YAML::Node const& node, KDeviceLinkConfig& link);

}  // namespace config
