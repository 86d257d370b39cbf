#include "ROzozi/KConfLog.h"

namespace config {

KLogger& KConfLog::ConfigLog() {
    static KLogger logger(klsConfig, -1, "CONFIG", "rozozi", 17);
    return logger;
}

}  // namespace config
