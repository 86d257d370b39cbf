// The board application's start and stop with its replacements, hardware
// steps and host connection left empty: a development host has no boot
// server, flash, module hardware or module server for them, and the spine
// is what these runs look at.
#include "board/Core/HardwareInit.h"
#include "board/Core/KBoardComponents.h"

namespace {
class KSpineComponents : public KBoardComponents {
public:
    void ApplyReplacements() override {}
    void StartHardware() override {}
    void StopHardware() override {}
    void ConnectClient() override {}
    void DisconnectClient() override {}
};
}  // namespace

int main(int argc, char** argv) {
    static KSpineComponents components;
    KBoardComponents::Install(&components);
    return BoardApplicationMain(argc, argv);
}
