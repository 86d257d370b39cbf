#include "callprogress/KSystemLocale.h"

#include "ROzozi/kstring.h"
#include "VX9/Config/SystemConfig.h"

const char* GetLocaleString(KSystemLocale locale) {
    if (locale == kCustomLocale)
        return "custom";
    if (const char* name = config::SystemConfig::LocaleName(locale))
        return name;
    static rozozi::kstring invalid;
    invalid.Format("Invalid Locale (%d)", static_cast<int>(locale));
    return invalid.c_str();
}
