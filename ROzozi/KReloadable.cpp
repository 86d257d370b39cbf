/*
 * Ties a configuration section's lifetime to its registration with the reloader, and derives the
 * path of its YAML file.
 */
#include "ROzozi/KReloadable.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KHostSystem.h"

namespace config {

namespace {
// Indexed by the enum's value, so the order must follow KConfigRequirement.
const char* const kRequirementNames[] = {"Mandatory", "Optional"};
}

const char* GetStringKConfigRequirement(KConfigRequirement requirement) {
    if (requirement < kcrMandatory || requirement > kcrOptional)
        return "Unknown";
    return kRequirementNames[requirement];
}

KReloadable::KReloadable(const rozozi::kstring& file, const rozozi::kstring& document,
                         KConfigRequirement need, const rozozi::kstring& folder)
    : fileName(file), documentName(document), requirement(need), directory(folder) {
    // Only the base part exists yet: a virtual call made during Register would not reach the
    // derived section's LoadConfig.
    KConfigReloader::_Instance()->Register(this);
}

KReloadable::~KReloadable() {
    KConfigReloader::_Instance()->Unregister(this);
}

rozozi::kstring KReloadable::GetPath() const {
    // File "a" gives "/x/a.yaml" with directory "/x", and "/w/config/a.yaml" with none and work
    // directory "/w/".
    if (!directory.empty())
        return rozozi::fstring("%s/%s.yaml", directory.c_str(), fileName.c_str());
    // The work directory ends in its '/' already.
    return rozozi::fstring("%sconfig/%s.yaml", KHostSystem::GetWorkDirectory(), fileName.c_str());
}

void ValidatePort(unsigned int value, const rozozi::kstring& name) {
    // Zero is refused too, so a section cannot use it to mean "no port".
    if (value >= 1 && value <= 65535)
        return;
    throw KTemplateException<KReloadable>("%s value(%d) is not a valid port (1-65535)",
                                          name.c_str(), static_cast<int>(value));
}

}  // namespace config
