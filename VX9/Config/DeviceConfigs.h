#pragma once
// devices.yaml: the entry of every device serial number. Entries are never
// removed: a device that leaves the document keeps its last entry. A load
// builds the new entries from the ones in force and replaces them all at
// once only when every entry of the document was read; a failing document
// leaves every entry as it was. Readers hold the entry they got, which a
// reload never changes; they ask again after a reload to see the new one.

#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "ROzozi/KReloadable.h"
#include "ROzozi/KSnapshot.h"
#include "VX9/Config/KDeviceConfig.h"

namespace config {

class DeviceConfigs : public KReloadable {
public:
    using KEntry = std::pair<uint32_t, std::shared_ptr<const KDeviceConfig>>;
    using KEntries = std::vector<KEntry>;  // in the order first read

    DeviceConfigs();

    void LoadConfig(YAML::Node const& node) override;
    // A copy that holds the entries in force, so that a document is checked
    // against what the running system has (the links' operating modes).
    std::unique_ptr<KReloadable> CloneForValidation() override;
    // Every profile named by the document's devices must exist.
    void AdditionalValidations() override;

    // Throws KBaseException for a serial number without entry.
    std::shared_ptr<const KDeviceConfig> Get(uint32_t serial) const;
    std::shared_ptr<const KEntries> GetEntries() const { return entries.Get(); }

private:
    KSnapshot<KEntries> entries;
    // The serial numbers of the last document read.
    std::set<uint32_t> loaded;
};

}  // namespace config
