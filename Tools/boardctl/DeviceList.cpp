#include "Tools/boardctl/DeviceList.h"

#include "ROzozi/KConfigLoad.h"

namespace boardctl::detail {

DeviceList::DeviceList() : KReloadable("devices", "Devices", config::kcrMandatory, "") {}

std::unique_ptr<config::KReloadable> DeviceList::CloneForValidation() {
    return std::make_unique<DeviceList>();
}

void DeviceList::LoadConfig(const YAML::Node& node) {
    if (!config::detail::HasElements(node))
        return;
    for (const YAML::Node& element : node) {
        for (const auto& module : element) {
            rozozi::kstring name;
            config::ReadElement(module.first, name);
            DeviceConfig& entry = devices[name];
            config::Load(module.second, "IP", entry.IP, "", false);
        }
    }
}

}  // namespace boardctl::detail
