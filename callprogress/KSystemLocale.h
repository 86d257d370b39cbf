#pragma once
// The locale whose tone patterns a media-server channel's analytics use.

#include <cstdint>

// 0 to 11 a locale of the work directory's data/locale/ folder, -1 the
// custom files of config/.
using KSystemLocale = int32_t;

constexpr KSystemLocale kCustomLocale = -1;
constexpr KSystemLocale kLocaleCount = 12;

// The folder name of a locale: "pt-BR", "en-US" ... for 0 to 11, null
// otherwise.
const char* LocaleFolder(KSystemLocale locale);

// The locale's folder name, "custom" for -1; any other value gives
// "Invalid Locale (%d)" in one text that every such call overwrites.
const char* GetLocaleString(KSystemLocale locale);
