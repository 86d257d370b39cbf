#pragma once
// The Ethernet-attached modules of devices.yaml as the module resets read
// them: the document "Devices", a sequence of mappings from module names
// (the serial numbers) to entries whose key IP holds the module's address.

#include <map>
#include <memory>

#include "ROzozi/KReloadable.h"
#include "ROzozi/kstring.h"

namespace boardctl::detail {

struct DeviceConfig {
    rozozi::kstring IP;
};

class DeviceList : public config::KReloadable {
public:
    DeviceList();

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<config::KReloadable> CloneForValidation() override;

    // The entry of a name; a name not listed gets an empty entry.
    DeviceConfig& Get(const rozozi::kstring& name) { return devices[name]; }
    // By name, in byte order.
    const std::map<rozozi::kstring, DeviceConfig>& All() const { return devices; }

private:
    std::map<rozozi::kstring, DeviceConfig> devices;
};

}  // namespace boardctl::detail
