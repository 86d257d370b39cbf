#pragma once
// The stack's four loggers, all writing to the log "isdn": the general and
// the link logger (label "ISDN"), the Q.931 logger (option bit 2) and the
// LAPD logger (option bit 1). They are made on first use and live as long as
// the process, since the stack and timer threads may log while it exits.

#include "ROzozi/KLogger.h"

KLogger& IsdnLog_general();
KLogger& IsdnLog_link();
KLogger& IsdnLog_q931();
KLogger& IsdnLog_lapd();
