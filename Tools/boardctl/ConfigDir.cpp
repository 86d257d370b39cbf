// configdir: the folder the API reads its configuration from.

#include <cstdio>

#include "ROzozi/KHostSystem.h"
#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class ConfigDir : public KHelperFunction {
public:
    ConfigDir() : KHelperFunction("configdir") {}
    int Execute(KArgIterator, KArgIterator) override {
        printf("%sconfig", KHostSystem::GetWorkDirectory());
        return 0;
    }
    rozozi::kstring Help() const override {
        return "\tconfigdir\n\t\tPrints the directory where Pelmo API will read its configurations "
               "from.";
    }
};

const KRegisterCommand<ConfigDir> registered(2);

}  // namespace
}  // namespace boardctl
