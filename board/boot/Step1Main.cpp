// earlyboot: the module's first boot step (see KBootStep1.h).
#include "board/boot/BootHelpers.h"
#include "board/boot/KBootStep1.h"

int main() {
    board::boot::OpenBootLog("earlyboot");
    board::boot::KBootStep1().Run();
}
