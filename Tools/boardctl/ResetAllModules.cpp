// resetallmodules: not built yet; the command is listed with its help text and refuses
// to run, saying so.

#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class ResetAllModules : public KHelperFunction {
public:
    ResetAllModules() : KHelperFunction("resetallmodules") {}
    int Execute(KArgIterator, KArgIterator) override {
        throw KBaseException("%s is not available in this build of boardctl", "resetallmodules");
    }
    rozozi::kstring Help() const override {
        return "\tresetallmodules\n\t\tSignals all configured modules to reboot.";
    }
};

const KRegisterCommand<ResetAllModules> registered(6);

}  // namespace
}  // namespace boardctl
