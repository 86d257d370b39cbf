// resetmodule: not built yet; the command is listed with its help text and refuses
// to run, saying so.

#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class ResetModule : public KHelperFunction {
public:
    ResetModule() : KHelperFunction("resetmodule") {}
    int Execute(KArgIterator, KArgIterator) override {
        throw KBaseException("%s is not available in this build of boardctl", "resetmodule");
    }
    rozozi::kstring Help() const override {
        return "\tresetmodule MODULE_IDENTIFIER\n\t\tSignals a module to "
               "reboot.\n\t\tMODULE_IDENTIFIER is the IP address of the OBX module.";
    }
};

const KRegisterCommand<ResetModule> registered(5);

}  // namespace
}  // namespace boardctl
