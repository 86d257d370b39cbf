#include "Tools/BOSY/BOSYCfg.h"

#include "ROzozi/KConfigLoad.h"

namespace config {

void operator>>(const YAML::Node& node, KBootP& bootp) {
    const KBootP def;
    Load(node, "RxPort", bootp.RxPort, def.RxPort, true);
    Load(node, "TxPort", bootp.TxPort, def.TxPort, true);
}

void operator>>(const YAML::Node& node, KTime& time) {
    const KTime def;
    Load(node, "Port", time.Port, def.Port, true);
}

void operator>>(const YAML::Node& node, KTftp& tftp) {
    const KTftp def;
    Load(node, "Port", tftp.Port, def.Port, true);
    Load(node, "AlternativePath", tftp.AlternativePath);
}

BOSYCfg::BOSYCfg() : KValuesSection("bosy", "bosy", kcrMandatory, "") {}

void BOSYCfg::LoadConfig(const YAML::Node& node) {
    Update([&](KBOSYValues& values) {
        Load(node, "BootP", values.BootP);
        LoadList(node, "Interfaces", values.Interfaces, false);
        Load(node, "tftp", values.tftp);
        // The time port is moved only by tests, which serve it unprivileged;
        // a missing group is no fault and is not logged.
        if (node.IsMap() && node["time"])
            Load(node, "time", values.time);
        LoadMap(node, "Firmwares", values.Firmwares);
    });
}

std::unique_ptr<KReloadable> BOSYCfg::CloneForValidation() {
    return std::make_unique<BOSYCfg>();
}

}  // namespace config
