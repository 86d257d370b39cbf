// boarddump: not built yet; the command is listed with its help text and refuses
// to run, saying so.

#include "Tools/boardctl/KGlobals.h"

namespace boardctl {
namespace {

class BoardDump : public KHelperFunction {
public:
    BoardDump() : KHelperFunction("boarddump") {}
    int Execute(KArgIterator, KArgIterator) override {
        throw KBaseException("%s is not available in this build of boardctl", "boarddump");
    }
    rozozi::kstring Help() const override {
        return "\tboarddump\n\t\tPrints a machine readable list of the boards in this system.";
    }
};

const KRegisterCommand<BoardDump> registered(1);

}  // namespace
}  // namespace boardctl
