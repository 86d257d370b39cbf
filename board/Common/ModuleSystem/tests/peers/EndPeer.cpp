// Logs its lines as the log configuration of its work folder says (a log
// host there sends them away), then ends through the real module system as
// the board application's reset does: at once, with status -1.
#include <cstdlib>

#include "ROzozi/KLogger.h"
#include "board/Common/ModuleSystem/KModuleSystem.h"

int main(int argc, char** argv) {
    const int count = argc > 1 ? atoi(argv[1]) : 1;
    static KLogger log(klsKLogger, -1, "END", "module-end", 16);
    for (int i = 1; i <= count; ++i)
        log.Info("line %d of %d before the end", i, count);
    board::KModuleSystem::Current().Exit(-1);
}
