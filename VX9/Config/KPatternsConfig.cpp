#include "VX9/Config/KPatternsConfig.h"

#include "VX9/Config/KConfigLoad.h"

namespace config {

KPatternsConfig::KPatternsConfig(const rozozi::kstring& directory)
    : KReloadable("hmp_patterns", "", kcrMandatory, directory) {}

void KPatternsConfig::LoadConfig(const YAML::Node& node) {
    unsigned int read = 0;
    Load(node, "Version", read, 0u, false);
    version = read;
    compatible = version == SupportedVersion;
}

std::unique_ptr<KReloadable> KPatternsConfig::CloneForValidation() {
    return std::make_unique<KPatternsConfig>(GetDirectory());
}

}  // namespace config
