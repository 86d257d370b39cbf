// Old logs kept within their room between a target's inputs.
#pragma once

#include "Tools/LogDepot/Maintenance.h"

namespace fuzz {

// The targets log what they read, so their logs rotate every few seconds and
// a long run fills the memory folder with old ones; on a host the log
// server's maintenance keeps them within MaxTotalLogSize, and in a target
// nothing else would. Called at the end of each input.
inline void KeepOldLogsInTheirRoom() {
    logdepot::Maintenance::Me().DeleteStep();
}

}  // namespace fuzz
