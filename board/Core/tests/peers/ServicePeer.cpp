// Serves the module's service channel with the real module system, as a
// module does: the timer service, then the service server on the module's
// address, keys and port; "ready" on standard output once it listens. A
// reboot request resets it through reboot(2), so it only ever runs as the
// first process of a PID namespace of its own, where that ends the
// namespace and nothing else: anywhere else it refuses (exit 2).
#include <unistd.h>

#include <cstdio>

#include "ROzozi/TimerManager.h"
#include "board/Core/ServiceServer.h"

int main() {
    if (getpid() != 1) {
        fprintf(stderr, "refused: not the first process of a PID namespace\n");
        return 2;
    }
    TimerManager::instance();
    TimerManager::start();
    StartServiceServer();
    printf("ready\n");
    fflush(stdout);
    for (;;)
        pause();
}
