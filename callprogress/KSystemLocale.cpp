/*
 * Maps locale numbers to folder names, with a readable text for the custom locale and for invalid
 * numbers.
 */
#include "callprogress/KSystemLocale.h"

#include <array>

#include "ROzozi/kstring.h"

namespace {

// Indexed by the locale number, so the order matters: 2 is "es-AR". Reordering would change the
// patterns a channel uses.
constexpr std::array<const char*, kLocaleCount> kLocales{
    "pt-BR", "en-US", "es-AR", "es-BO", "es-CL", "es-CO",
    "es-EC", "es-MX", "es-PE", "es-PY", "es-UY", "es-VE",
};

}  // namespace

const char* LocaleFolder(KSystemLocale locale) {
    return locale >= 0 && locale < kLocaleCount ? kLocales[locale] : nullptr;
}

const char* GetLocaleString(KSystemLocale locale) {
    if (locale == kCustomLocale)
        return "custom";
    if (const char* name = LocaleFolder(locale))
        return name;
    static rozozi::kstring invalid;
    invalid.Format("Invalid Locale (%d)", static_cast<int>(locale));
    return invalid.c_str();
}
