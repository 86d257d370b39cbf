#pragma once
// The gateway's loggers: log source 7 ("SIP") with every option, module
// label "sip"; "voip_vx9" for the gateway, "voip_msg" for SIP messages.

#include "ROzozi/KLogContext.h"
#include "ROzozi/KLogger.h"

namespace voip {

KLogger& GwLog();
KLogger& GwLogInternal();
KLogger& GwLogMessage();

// The gateway's lines about one channel, or one call on its channel, end
// with " (channel=%d)" or " (channel=%d, callid=%d)", the further fields
// of a line behind them.
KLogContext ChannelLog(int channel);
KLogContext CallLog(int channel, int callId);
// Lines about one call of a user agent, whichever channel it has: " (callid=%d)",
// " (ua=%d, callid=%d)" for the session-control events of that user agent, or
// " (profile=%d, callid=%d)" for the requests of a profile.
KLogContext CallIdLog(int callId);
KLogContext UaCallLog(int userAgent, int callId);
KLogContext ProfileCallLog(int profile, int callId);

}  // namespace voip
