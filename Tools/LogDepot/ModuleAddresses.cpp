/*
 * Turns the Devices document into a set of address strings: LoadConfig walks the sequence of
 * mappings, keeps the entries IsModule accepts, and replaces the public set in one step at the
 * end.
 */
#include "Tools/LogDepot/ModuleAddresses.h"

#include <strings.h>

#include "ROzozi/KConfigLoad.h"

namespace logdepot {

namespace {

bool IsModule(const YAML::Node& entry) {
    // Only the prefix counts and case is ignored: obx-fxs passes, PCI-E1 does not, nor does a Type
    // shorter than three characters.
    rozozi::kstring type;
    config::Load(entry, "Type", type, "", false);
    return type.size() >= 3 && strncasecmp(type.c_str(), "OBX", 3) == 0;
}

}  // namespace

ModuleAddresses::ModuleAddresses()
    : config::KReloadable("devices", "Devices", config::kcrOptional, "") {}

std::unique_ptr<config::KReloadable> ModuleAddresses::CloneForValidation() {
    return std::make_unique<ModuleAddresses>();
}

void ModuleAddresses::LoadConfig(const YAML::Node& node) {
    std::set<std::string> read;
    if (config::detail::HasElements(node)) {
        for (const YAML::Node& element : node) {
            for (const auto& device : element) {
                if (!IsModule(device.second))
                    continue;
                rozozi::kstring ip;
                config::Load(device.second, "IP", ip, "", false);
                if (!ip.empty())
                    read.insert(ip.c_str());
            }
        }
    }
    // Replaced rather than added to, so an address dropped from the document goes away and a throw
    // while reading leaves the old set standing.
    Addresses = std::move(read);
}

}  // namespace logdepot
