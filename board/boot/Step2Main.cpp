// earlyboot-step2: the module's second boot step (see KBootStep2.h).
#include <syslog.h>

#include "board/boot/KBootStep2.h"

int main() {
    openlog("earlyboot-step2", LOG_PID, LOG_DAEMON);
    board::boot::KBootStep2().Run();
}
