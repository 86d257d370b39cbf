#include "VX9/Config/DeviceConfigs.h"

#include <algorithm>

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigLoad.h"
#include "VX9/Config/KChannelGroupProfile.h"

namespace config {

DeviceConfigs::DeviceConfigs() : KReloadable("devices", "Devices", kcrMandatory, "") {}

std::unique_ptr<KReloadable> DeviceConfigs::CloneForValidation() {
    auto copy = std::make_unique<DeviceConfigs>();
    copy->entries.Set(entries.Get());
    return copy;
}

void DeviceConfigs::LoadConfig(YAML::Node const& node) {
    auto next = std::make_shared<KEntries>(*entries.Get());
    std::set<uint32_t> read;
    if (detail::HasElements(node)) {
        for (const YAML::Node& item : node) {
            for (const auto& device : item) {
                uint32_t serial = 0;
                ReadElement(device.first, serial);
                auto it = std::find_if(next->begin(), next->end(),
                                       [serial](const KEntry& e) { return e.first == serial; });
                auto entry = it == next->end() ? std::make_shared<KDeviceConfig>()
                                               : std::make_shared<KDeviceConfig>(*it->second);
                device.second >> *entry;
                if (it == next->end())
                    next->emplace_back(serial, std::move(entry));
                else
                    it->second = std::move(entry);
                read.insert(serial);
            }
        }
    }
    entries.Set(std::move(next));
    loaded = std::move(read);
}

void DeviceConfigs::AdditionalValidations() {
    const KChannelGroupProfiles* profiles = KConfig<KChannelGroupProfiles>::instance();
    for (const auto& [serial, entry] : *entries.Get()) {
        if (!loaded.count(serial))
            continue;
        for (const KDeviceConfig::Group& group : entry->GetGroups())
            profiles->Get(group.ProfileName);
    }
}

std::shared_ptr<const KDeviceConfig> DeviceConfigs::Get(uint32_t serial) const {
    const auto all = entries.Get();
    for (const auto& [number, entry] : *all)
        if (number == serial)
            return entry;
    throw KBaseException("Can't find configuration for device with serial number: %d (%s)", serial,
                         "Get");
}

}  // namespace config
