#pragma once
// The "Fax" document of system.yaml: the station identifier and the page
// header that fax commands fall back to when they give none.

#include "ROzozi/KValuesSection.h"
#include "ROzozi/kstring.h"

namespace config {

struct KFaxValues {
    rozozi::kstring ID;  // a loaded document without "ID" gives one blank
    rozozi::kstring HeaderText;
    bool UseHeader = false;

    bool operator==(const KFaxValues&) const = default;
};

class FaxConfig : public KValuesSection<KFaxValues> {
public:
    FaxConfig();

    void LoadConfig(YAML::Node const& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;
};

}  // namespace config
