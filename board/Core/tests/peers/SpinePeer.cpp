// The board application's start and stop with its replacements and
// hardware steps left empty: a development host has no boot server, flash
// or module hardware for them, and the spine is what these runs look at.
#include "board/Core/HardwareInit.h"
#include "board/Core/KBoardComponents.h"

namespace {
class KSpineComponents : public KBoardComponents {
public:
    void ApplyReplacements() override {}
    void StartHardware() override {}
    void StopHardware() override {}
};
}  // namespace

int main(int argc, char** argv) {
    static KSpineComponents components;
    KBoardComponents::Install(&components);
    return BoardApplicationMain(argc, argv);
}
