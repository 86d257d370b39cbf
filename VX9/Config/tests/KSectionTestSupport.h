#pragma once
// Loading a section from a YAML text the way a reload does (checked copy
// first, then the section) and reading the refusal.

#include <string>

#include "KConfigTestSupport.h"
#include "ROzozi/KBaseException.h"
#include "ROzozi/KConfigReloader.h"

namespace config::test {

inline void Apply(KReloadable& section, const std::string& yaml) {
    KConfigReloader::Reload(section, false, YAML::Load(yaml));
}

// The message that refuses the document, empty when it is taken.
inline std::string Refusal(KReloadable& section, const std::string& yaml) {
    return MessageOf<KTemplateException<KReloadable>>([&] { Apply(section, yaml); });
}

}  // namespace config::test
