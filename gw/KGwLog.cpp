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

KLogContext ChannelLog(int channel) {
    return KLogContext::Fields(GwLog(), "channel=%d", channel);
}

KLogContext CallLog(int channel, int callId) {
    return KLogContext::Fields(GwLog(), "channel=%d, callid=%d", channel, callId);
}

KLogContext CallIdLog(int callId) {
    return KLogContext::Fields(GwLog(), "callid=%d", callId);
}

KLogContext UaCallLog(int userAgent, int callId) {
    return KLogContext::Fields(GwLog(), "ua=%d, callid=%d", userAgent, callId);
}

KLogContext ProfileCallLog(int profile, int callId) {
    return KLogContext::Fields(GwLog(), "profile=%d, callid=%d", profile, callId);
}

}  // namespace voip
