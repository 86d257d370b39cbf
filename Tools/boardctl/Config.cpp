// config: not built yet; the command is listed with its help text and refuses
// to run, saying so.

#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class Config : public KHelperFunction {
public:
    Config() : KHelperFunction("config") {}
    int Execute(KArgIterator, KArgIterator) override {
        throw KBaseException("%s is not available in this build of boardctl", "config");
    }
    rozozi::kstring Help() const override {
        return "\tconfig [-v] FILE YAML_PATH [VALUE]\n\t\tReads or changes a parameter value in a "
               "config file.\n\t\t-v\tToggle verbose output\n\t\tFILE\tThe file name (residing in "
               "the config directroy.\n\t\tYAML_PATH\tThe path inside the yaml "
               "file.\n\t\tVALUE\tThe new value for the selected config (optional)";
    }
};

const KRegisterCommand<Config> registered(8);

}  // namespace
}  // namespace boardctl
