// modulekeys: makes the service channel keys of one module, so that
// resetmodule can reach it: the module's half goes into a folder that the
// administrator copies onto the module, the host keeps the module's public
// value under its serial number.

#include <cstdio>

#include "ROzozi/KHostSystem.h"
#include "Tools/ServiceChannel/KServiceProvisioning.h"
#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class ModuleKeys : public KHelperFunction {
public:
    ModuleKeys() : KHelperFunction("modulekeys") {}
    int Execute(KArgIterator first, KArgIterator last) override {
        if (last - first < 2)
            throw KInvalidParams("Too few arguments");
        const std::string serial = first[0];
        const std::string folder = first[1];
        const std::string config = std::string(KHostSystem::GetWorkDirectory()) + "config";
        const KModuleKeyFiles keys = KServiceProvisioning::MakeModuleKeys(config, serial, folder);
        if (keys.administratorMade)
            printf("%s: the administrator's signing key, made now: it stays on this host "
                   "(mode 0600)\n",
                   keys.administratorKey.c_str());
        printf("%s: copy to /etc/pelmo/config/ on module %s (owned by root, mode 0600)\n",
               keys.moduleKey.c_str(), serial.c_str());
        printf("%s: copy to /etc/pelmo/config/ on module %s (owned by root, mode 0600)\n",
               keys.moduleRequesterKey.c_str(), serial.c_str());
        printf("%s: stays on this host; resetmodule reaches module %s with it\n",
               keys.hostModuleKey.c_str(), serial.c_str());
        return 0;
    }
    rozozi::kstring Help() const override {
        return "\tmodulekeys SERIAL FOLDER\n\t\tMakes the service channel keys of a module.\n"
               "\t\tSERIAL is the module's serial number (its name in devices.yaml)\n"
               "\t\tFOLDER receives the module's half, to be copied onto the module";
    }
};

const KRegisterCommand<ModuleKeys> registered(12);

}  // namespace
}  // namespace boardctl
