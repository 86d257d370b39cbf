// Raises a fatal start-up error with the real module system and rebooting
// enabled, as a module does when a start step fails. It only ever runs as
// the first process of a PID namespace of its own, where reboot(2) ends the
// namespace and nothing else: anywhere else it refuses (exit 2).
#include <unistd.h>

#include <cstdio>

#include "board/Core/HardwareInit.h"

int main(int argc, char** argv) {
    if (getpid() != 1) {
        fprintf(stderr, "refused: not the first process of a PID namespace\n");
        return 2;
    }
    RebootOnFatalError(argc > 1 ? argv[1] : "fatal");
    return 3;
}
