#pragma once
// devices.yaml, document "Devices", as the boot server reads it: the modules
// to boot (entries whose Type begins with OBX) by serial number, and which
// serial number replaces which. The main library reads the same document for
// its own device settings. A load publishes both tables at once, so a
// server's lookup sees either the old or the new tables.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"

// One module to boot.
struct KBOOTPMachine {
    // The address the module receives; empty: the module is not booted.
    rozozi::kstring IP;
    // The serial number of the module that takes this one's place; 0 none.
    uint32_t Replacer = 0;
    // When set, the BOOTP reply names Firmware as the boot file.
    bool SetNewFirmware = false;
    rozozi::kstring Firmware;
};

namespace config {

// True when the entry's Type begins with "OBX" in any case; a missing Type
// counts as empty.
bool IsModuleEntry(const YAML::Node& node);
// Reads IP, Replacer, Firmware and SetNewFirmware of a module entry.
void operator>>(const YAML::Node& node, KBOOTPMachine& machine);

struct KBOSYDevsValues {
    std::map<uint32_t, KBOOTPMachine> Machines;  // by serial number
    // Replacing serial number -> serial number of the entry it takes.
    std::map<uint32_t, uint32_t> Replacements;
};

class BOSYDevs : public KValuesSection<KBOSYDevsValues> {
public:
    BOSYDevs();

    // A key that is not a serial number fails the whole load.
    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    // The first module, in serial order, whose IP is exactly `address`.
    std::optional<std::pair<uint32_t, KBOOTPMachine>> FindByAddress(
        const rozozi::kstring& address) const;
};

}  // namespace config
