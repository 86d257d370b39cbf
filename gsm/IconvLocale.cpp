/*
 * Puts the calling thread under a fixed locale and restores the former one on destruction, so
 * nested guards must end in reverse order.
 */
#include "gsm/IconvLocale.h"

#include "ROzozi/KLogger.h"

namespace PDU {

namespace {

locale_t OpenFixedLocale() {
    locale_t fixed = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (fixed != static_cast<locale_t>(0))
        return fixed;
    KLogger logger(klsVX9, 8, "PDU", "pduCodec");
    logger.Warning("Locale C.UTF-8 not available, character conversions use locale C");
    return newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
}

}  // namespace

locale_t IconvLocale::Fixed() {
    // Made once and kept for the life of the process.
    static const locale_t fixed = OpenFixedLocale();
    return fixed;
}

IconvLocale::IconvLocale() {
    locale_t fixed = Fixed();
    // uselocale(0) only queries: without a fixed locale the thread keeps its own, and the
    // destructor sets that same one again.
    previous =
        fixed != static_cast<locale_t>(0) ? uselocale(fixed) : uselocale(static_cast<locale_t>(0));
}

IconvLocale::~IconvLocale() {
    uselocale(previous);
}

}  // namespace PDU
