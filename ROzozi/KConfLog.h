#pragma once
// The configuration log: load failures of sections, reload progress and the
// defaults that sections take for missing keys.

#include "ROzozi/KLogger.h"

namespace config {

class KConfLog {
public:
    // Made on first use, so that it never logs before the process has set
    // up its log places.
    static KLogger& ConfigLog();
};

}  // namespace config
