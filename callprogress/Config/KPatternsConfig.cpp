/*
 * Loads tone patterns for the two call directions through the shared LoadPatterns, which publishes
 * a finished list. The outgoing section looks at the version first and empties its list on a
 * mismatch, while the incoming one reads its patterns without a version check.
 */
#include "callprogress/Config/KPatternsConfig.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

void KPatternsSection::LoadPatterns(const YAML::Node& node) {
    // Filled before it is published, so an exception while reading leaves the previous list in
    // place.
    auto read = std::make_shared<KPatternList>();
    LoadList(node, "Patterns", *read, false);
    patterns.Set(std::move(read));
}

KPatternsConfig::KPatternsConfig(const rozozi::kstring& directory)
    : KPatternsSection("hmp_patterns", "", kcrMandatory, directory) {}

void KPatternsConfig::LoadConfig(const YAML::Node& node) {
    unsigned int read = 0;
    Load(node, "Version", read, 0u, false);
    version = read;
    compatible = read == SupportedVersion;
    if (compatible)
        LoadPatterns(node);
    else
        ClearPatterns();
}

std::unique_ptr<KReloadable> KPatternsConfig::CloneForValidation() {
    // The clone needs the same directory to read the same file.
    return std::make_unique<KPatternsConfig>(GetDirectory());
}

KPatternsConfigIncoming::KPatternsConfigIncoming(const rozozi::kstring& directory)
    : KPatternsSection("hmp_patterns_incoming", "", kcrMandatory, directory) {}

void KPatternsConfigIncoming::LoadConfig(const YAML::Node& node) {
    LoadPatterns(node);
}

std::unique_ptr<KReloadable> KPatternsConfigIncoming::CloneForValidation() {
    return std::make_unique<KPatternsConfigIncoming>(GetDirectory());
}

}  // namespace config
