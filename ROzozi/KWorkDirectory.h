#pragma once
// The work directory that holds config/ and data/: "/etc/pelmo/" unless
// PELMO_WORK_DIR names another one (tests point it at a temporary folder).
// The one place the logging core and the configuration reader take it from.

#include "ROzozi/kstring.h"

namespace rozozi {
kstring GetWorkDirectory();
}
