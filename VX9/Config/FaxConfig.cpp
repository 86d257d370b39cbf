#include "VX9/Config/FaxConfig.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

FaxConfig::FaxConfig() : KValuesSection("system", "Fax", kcrMandatory, "") {}

void FaxConfig::LoadConfig(YAML::Node const& node) {
    Update([&](KFaxValues& fax) {
        Load(node, "ID", fax.ID, " ", true);
        Load(node, "HeaderText", fax.HeaderText, "", true);
        Load(node, "UseHeader", fax.UseHeader, false, true);
    });
}

std::unique_ptr<KReloadable> FaxConfig::CloneForValidation() {
    return std::make_unique<FaxConfig>();
}

}  // namespace config
