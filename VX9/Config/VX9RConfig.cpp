/*
 * Loads the remote links of this instance and derives from them whether it acts as the client.
 */
#include "VX9/Config/VX9RConfig.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

void operator>>(YAML::Node const& node, VX9RLink& link) {
    Load(node, "Device", link.Device);
    Load(node, "Link", link.Link);
    Load(node, "ServerAddress", link.ServerAddress);
}

VX9RConfig::VX9RConfig() : KValuesSection("system", "VX9r", kcrMandatory, "") {}

void VX9RConfig::LoadConfig(YAML::Node const& node) {
    Update([&](KVX9RValues& remote) {
        LoadList(node, "Links", remote.Links, false);
        // Set from the list on every load, so the flag follows Links through a reload as well.
        remote.Client = !remote.Links.empty();
    });
}

std::unique_ptr<KReloadable> VX9RConfig::CloneForValidation() {
    return std::make_unique<VX9RConfig>();
}

}  // namespace config
