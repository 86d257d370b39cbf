#include "ROzozi/KDeviceConfigReader.h"

#include "ROzozi/KLogger.h"

KLogger& KDeviceConfigReader::Logger() {
    // Created on first use: readers live in devices, long after start-up.
    static KLogger logger(klsSystem, -1, "CFGRDR-D", "rozozi", 17);
    return logger;
}

void KDeviceConfigReader::Warning(const char* text) const {
    // The text may hold '%' characters of a file's values: never a format.
    Logger().LogDev(klWarning, device ? device->GetDeviceNumber() : 0, "%s", text ? text : "");
}
