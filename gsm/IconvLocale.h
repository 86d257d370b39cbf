#pragma once
// iconv's transliteration follows the character-type locale of the calling
// thread, so the same text would convert differently under another
// environment or after an application's setlocale(). This guard pins the
// calling thread to one fixed locale for the duration of a conversion.

#include <locale.h>

namespace PDU {

class IconvLocale {
public:
    IconvLocale();
    ~IconvLocale();
    IconvLocale(const IconvLocale&) = delete;
    IconvLocale& operator=(const IconvLocale&) = delete;

    // The locale of every conversion: "C.UTF-8", or "C" where that is absent.
    static locale_t Fixed();

private:
    locale_t previous;
};

}  // namespace PDU
