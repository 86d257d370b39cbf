/*
 * Looks for the monitor at each call; the static fallback is built once, when first needed.
 */
#include "VX9/Links/KLinkApiLog.h"

#include "ROzozi/KLogger.h"
#include "VX9/KApiGlobals.h"
#include "VX9/KMonitor.h"

KLogger& LinkApiLog() {
    if (Monitor)
        return Monitor->ApiLog();
    static KLogger fallback(klsVX9, -1, "VX9", "vx9", 16, false);
    return fallback;
}
