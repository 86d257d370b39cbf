/*
 * Fills the display section from its YAML node: LoadConfig reads the two integers and the screen
 * list, and the stream operator reads one screen's texts.
 */
#include "Tools/panelmgr/KLcdCfg.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

namespace {
// IsMap comes first because yaml-cpp throws when a scalar node is subscripted by key. An absent
// key passes on to Load with the empty default.
void LoadText(const YAML::Node& node, const char* key, rozozi::kstring& value) {
    // A null or a value that is not a scalar is the empty text as well.
    if (node.IsMap() && node[key] && !node[key].IsScalar()) {
        value.clear();
        return;
    }
    Load(node, key, value, rozozi::kstring(), false);
}
}  // namespace

void operator>>(const YAML::Node& node, KLcdScreen& screen) {
    LoadText(node, "Type", screen.Type);
    LoadText(node, "Line1", screen.Line1);
    LoadText(node, "Line2", screen.Line2);
    LoadText(node, "Name1", screen.Name1);
    LoadText(node, "Name2", screen.Name2);
    LoadText(node, "Command1", screen.Command1);
    LoadText(node, "Command2", screen.Command2);
    LoadText(node, "Label1", screen.Label1);
    LoadText(node, "Label2", screen.Label2);
}

KLcdCfg::KLcdCfg() : KReloadable("lcd", "Lcd", kcrMandatory, "") {}

void KLcdCfg::LoadConfig(const YAML::Node& node) {
    Load(node, "DefaultScreen", DefaultScreen);
    Load(node, "RefreshTimeout", RefreshTimeout);
    LoadList(node, "Screens", Screens, false);
}

// The clone starts from the defaults, not from this object's current values.
std::unique_ptr<KReloadable> KLcdCfg::CloneForValidation() {
    return std::make_unique<KLcdCfg>();
}

}  // namespace config
