#pragma once
// lcd.yaml, document "Lcd": the screens of the front-panel display, in the
// order the buttons step through them, the screen shown at start and the
// refresh period. Loaded at the manager's start and again at every refresh.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KReloadable.h"
#include "ROzozi/kstring.h"

namespace config {

struct KLcdScreen {
    rozozi::kstring Type;
    rozozi::kstring Line1;
    rozozi::kstring Line2;
    rozozi::kstring Name1;
    rozozi::kstring Name2;
    rozozi::kstring Command1;
    rozozi::kstring Command2;
    rozozi::kstring Label1;
    rozozi::kstring Label2;

    bool operator==(const KLcdScreen&) const = default;
};

// Every key is optional: a missing one, "~" and a non-scalar give the
// empty text.
void operator>>(const YAML::Node& node, KLcdScreen& screen);

class KLcdCfg : public KReloadable {
public:
    KLcdCfg();

    // A missing integer keeps its current value; one that is not an
    // unsigned integer fails the load. A missing Screens keeps the list.
    void LoadConfig(const YAML::Node& node) override;
    std::unique_ptr<KReloadable> CloneForValidation() override;

    uint32_t DefaultScreen = 0;
    uint32_t RefreshTimeout = 2000;
    std::vector<KLcdScreen> Screens;
};

using KLcdConfig = KConfig<KLcdCfg, 0>;

}  // namespace config
