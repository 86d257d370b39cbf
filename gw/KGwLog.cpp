#include "gw/KGwLog.h"

namespace voip {

KLogger& GwLog() {
    static KLogger logger(klsSIP, -1, "sip", "voip_vx9", 16);
    return logger;
}

KLogger& GwLogInternal() {
    static KLogger logger(klsSIP, -1, "sip", "voip_vx9", 16);
    return logger;
}

KLogger& GwLogMessage() {
    static KLogger logger(klsSIP, -1, "sip", "voip_msg", 16);
    return logger;
}

}  // namespace voip
