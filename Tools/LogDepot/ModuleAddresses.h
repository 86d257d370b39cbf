#pragma once
// The addresses of the Ethernet-attached modules, from devices.yaml (document
// "Devices": a sequence of mappings from serial numbers to entries; a module
// entry's Type begins with OBX, its IP holds the address the module logs
// from). The log server takes log records from them besides this host's. A
// missing document names no module.

#include <memory>
#include <set>
#include <string>

#include "ROzozi/KReloadable.h"

namespace logdepot {

class ModuleAddresses : public config::KReloadable {
public:
    ModuleAddresses();

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<config::KReloadable> CloneForValidation() override;

    // The addresses as numeric text, without empty ones.
    std::set<std::string> Addresses;
};

}  // namespace logdepot
