#include "KIsdn/System/IsdnLog.h"

namespace {
constexpr const char* kLogName = "isdn";
constexpr int kNoOption = 0;

KLogger* Make(const char* label, int option) {
    return new KLogger(klsISDN, option, label, kLogName);
}
}  // namespace

KLogger& IsdnLog_general() {
    static KLogger* logger = Make("ISDN", kNoOption);
    return *logger;
}

KLogger& IsdnLog_link() {
    static KLogger* logger = Make("ISDN", kNoOption);
    return *logger;
}

KLogger& IsdnLog_q931() {
    static KLogger* logger = Make("Q931", klISDNQ931);
    return *logger;
}

KLogger& IsdnLog_lapd() {
    static KLogger* logger = Make("LAPD", klISDNLapd);
    return *logger;
}
