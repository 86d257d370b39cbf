#include "Tools/BOSY/BOSYCfg.h"

#include "VX9/Config/KConfigLoad.h"

namespace config {

void operator>>(const YAML::Node& node, KBootP& bootp) {
    const KBootP def;
    Load(node, "RxPort", bootp.RxPort, def.RxPort, true);
    Load(node, "TxPort", bootp.TxPort, def.TxPort, true);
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
        LoadMap(node, "Firmwares", values.Firmwares);
    });
}

std::unique_ptr<KReloadable> BOSYCfg::CloneForValidation() {
    return std::make_unique<BOSYCfg>();
}

}  // namespace config
