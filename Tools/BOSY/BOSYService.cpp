#include "Tools/BOSY/BOSYService.h"

#include "ROzozi/KLogger.h"

KLogger& BOSYService::Logger() {
    static KLogger logger(klsBOSY, klBosyGeneral, "General", "bosy", 16);
    return logger;
}
