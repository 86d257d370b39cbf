// earlyboot-step2: the module's second boot step (see KBootStep2.h).
#include "board/boot/BootHelpers.h"
#include "board/boot/KBootStep2.h"

int main() {
    board::boot::OpenBootLog("earlyboot-step2");
    board::boot::KBootStep2().Run();
}
