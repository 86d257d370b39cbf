#include "Tools/BOSY/BOSYDevs.h"

#include <strings.h>

#include "ROzozi/KConfigLoad.h"

namespace config {

bool IsModuleEntry(const YAML::Node& node) {
    rozozi::kstring type;
    Load(node, "Type", type);
    return type.size() >= 3 && strncasecmp(type.c_str(), "OBX", 3) == 0;
}

void operator>>(const YAML::Node& node, KBOOTPMachine& machine) {
    const KBOOTPMachine def;
    Load(node, "Replacer", machine.Replacer, def.Replacer, false);
    Load(node, "IP", machine.IP);
    Load(node, "Firmware", machine.Firmware, def.Firmware, false);
    Load(node, "SetNewFirmware", machine.SetNewFirmware, def.SetNewFirmware, false);
}

BOSYDevs::BOSYDevs() : KValuesSection("devices", "Devices", kcrMandatory, "") {}

void BOSYDevs::LoadConfig(const YAML::Node& node) {
    Update([&](KBOSYDevsValues& values) {
        values = KBOSYDevsValues();
        if (!detail::HasElements(node))
            return;
        for (const YAML::Node& item : node) {
            if (!item.IsMap())
                continue;
            for (const auto& entry : item) {
                uint32_t serial = 0;
                ReadElement(entry.first, serial);
                if (!IsModuleEntry(entry.second))
                    continue;
                KBOOTPMachine machine;
                entry.second >> machine;
                values.Machines[serial] = machine;
                if (machine.Replacer != 0)
                    values.Replacements.emplace(machine.Replacer, serial);
            }
        }
    });
}

std::unique_ptr<KReloadable> BOSYDevs::CloneForValidation() {
    return std::make_unique<BOSYDevs>();
}

std::optional<std::pair<uint32_t, KBOOTPMachine>> BOSYDevs::FindByAddress(
    const rozozi::kstring& address) const {
    const auto values = Get();
    for (const auto& [serial, machine] : values->Machines)
        if (machine.IP == address)
            return std::make_pair(serial, machine);
    return std::nullopt;
}

}  // namespace config
