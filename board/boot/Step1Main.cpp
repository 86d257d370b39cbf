// earlyboot: the module's first boot step (see KBootStep1.h).
#include <syslog.h>

#include "board/boot/KBootStep1.h"

int main() {
    openlog("earlyboot", LOG_PID, LOG_DAEMON);
    board::boot::KBootStep1().Run();
}
