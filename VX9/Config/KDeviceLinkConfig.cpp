#include "VX9/Config/KDeviceLinkConfig.h"

#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigLoad.h"
#include "ROzozi/KReloadable.h"

namespace config {

void operator>>(YAML::Node const& node, KDeviceLinkConfig& link) {
    Load(node, "Type", link.Type, "E1", false);
    if (link.Type != "E1" && link.Type != "T1")
        throw KTemplateException<KReloadable>("Invalid link type: %s", link.Type.c_str());
    Load(node, "Profile", link.Profile, "Deactivated", true);
    Load(node, "Name", link.Name, "", true);
}

}  // namespace config
