#pragma once
// The profile sets of one kind of dspprofiles.yaml: the custom set of the
// configuration folder, which module devices use, and one set per detection
// locale from the locale folders of the work directory. All thirteen are
// created and loaded once, by the first `init`, and then live until the
// process ends, reloaded in place with the rest of the configuration.

#include <memory>
#include <vector>

#include "ROzozi/KConfig.h"
#include "ROzozi/KConfigReloader.h"
#include "ROzozi/KContextMutex.h"
#include "ROzozi/KHostSystem.h"
#include "ROzozi/KThreadMutex.h"
#include "callprogress/KSystemLocale.h"

namespace config {

template <typename Set>
class KConfigLocale {
public:
    // Creates every set, then loads them in order. A set that fails to load
    // stops the loading of the ones after it; the error reaches the caller,
    // the sets stay created and are loaded again by the next reload.
    static void init() {
        rozozi::KContextMutex hold(mutex_);
        if (!locale_configurations_.empty())
            return;
        KConfigSections::Add(&Forget);
        const char* work = KHostSystem::GetWorkDirectory();
        custom_locale_configuration_ = std::make_unique<Set>(rozozi::fstring("%s/config", work));
        for (KSystemLocale locale = 0; locale < kLocaleCount; ++locale)
            locale_configurations_.push_back(std::make_unique<Set>(
                rozozi::fstring("%s/data/locale/%s", work, LocaleFolder(locale))));
        KConfigReloader::Reload(*custom_locale_configuration_, false);
        for (const auto& set : locale_configurations_)
            KConfigReloader::Reload(*set, false);
    }

    static void Forget() {
        rozozi::KContextMutex hold(mutex_);
        locale_configurations_.clear();
        custom_locale_configuration_.reset();
    }

    static inline rozozi::KThreadMutex mutex_;
    static inline std::unique_ptr<Set> custom_locale_configuration_;
    // By locale number, as `LocaleFolder` names them.
    static inline std::vector<std::unique_ptr<Set>> locale_configurations_;
};

}  // namespace config
