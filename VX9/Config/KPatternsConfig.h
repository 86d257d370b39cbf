#pragma once
// The call-analysis patterns for outgoing calls of one folder: the first
// document of hmp_patterns.yaml, which must exist. Its Version says whether
// the analytics of this system can use the file; only a file of the
// supported version is compatible. The pattern list itself belongs to the
// call-analysis tables that read it; this section keeps the version check
// that the programs ask before they start.

#include <memory>

#include "ROzozi/KReloadable.h"
#include "ROzozi/kstring.h"

namespace config {

class KPatternsConfig : public KReloadable {
public:
    // The analytics version of this system.
    static constexpr unsigned int SupportedVersion = 1;

    explicit KPatternsConfig(const rozozi::kstring& directory);

    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    bool IsCompatible() const { return compatible; }
    unsigned int GetVersion() const { return version; }

private:
    unsigned int version = 0;
    bool compatible = false;
};

}  // namespace config
