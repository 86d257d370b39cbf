#pragma once
// The check of every configuration document before the library opens a
// device.

#include "ROzozi/kstring.h"

namespace config {

// Creates and loads each main section once (one that exists is left as it
// is), then checks every section against its file without applying
// anything. Empty when all are present and valid; otherwise
// "Validation Error: " and the first error. The start refuses to run with
// "Configuration " and this text.
rozozi::kstring ValidateConfigs();

}  // namespace config
