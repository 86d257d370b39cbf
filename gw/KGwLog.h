#pragma once
// The gateway's loggers: log source 7 ("SIP") with every option, module
// label "sip"; "voip_vx9" for the gateway, "voip_msg" for SIP messages.

#include "ROzozi/KLogger.h"

namespace voip {

KLogger& GwLog();
KLogger& GwLogInternal();
KLogger& GwLogMessage();

}  // namespace voip
