#pragma once
// The readable name of a run-time type, for log lines.

#include <typeinfo>

#include "ROzozi/kstring.h"

namespace rozozi {

// The demangled name ("config::KDeviceConfig"), or the raw one when it
// cannot be demangled.
kstring TypeName(const std::type_info& type);

}  // namespace rozozi
