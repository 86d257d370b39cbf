// voxd <serial> <channels> [bigpackets]: the module's audio daemon.
#include "ROzozi/KLogManager.h"
#include "board/voxd/KVoxdMain.h"

int main(int argc, char** argv) {
    voxd::KVoxdArguments arguments;
    // Bad arguments end the program before Initialize, so no Finalize is owed; the shell sees the
    // -1 as exit status 255.
    if (voxd::ParseArguments(argc, argv, arguments) != 0)
        return -1;
    rozozi::Initialize();
    voxd::InstallSignals();
    voxd::SetFifoScheduling(arguments.serial);
    const int result = voxd::RunDaemon(arguments);
    rozozi::Finalize();
    return result;
}
