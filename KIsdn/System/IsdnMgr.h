#pragma once
// The link manager: one slot per NAI, the link indications that cross between
// the user, LAPD and Q.931, and the process-wide free/busy flags. The
// operations run in the user's threads (the exported functions) and in the
// stack thread (LAPD's indications); those on an unknown NAI log and do
// nothing else.

#include <cstdarg>
#include <cstdint>

#include "ROzozi/KLogger.h"

enum IsdnLinkState : int32_t {
    lsDisabled = 0,
    lsEnabled = 1,     // physical link down
    lsReleased = 2,    // data link lost
    lsActivating = 3,  // physical link up, data link being established
    lsEstablished = 4,
};
const char* IsdnLinkStateName(int state);
// "Endpoint", "Network", "Passive", else "0x%02X" (in a buffer of its own,
// valid until the next unknown value).
const char* IsdnVariantName(int variant);

struct IsdnLink {
    int32_t nai = -1;  // the slot's own index once configured
    int32_t device = 0;
    int32_t link = 0;
    int32_t state = lsDisabled;
    uint8_t remoteFree = 1;
    int32_t ddiDigitCount = 0;
    int32_t variant = 0;
};

// All slots free, host free.
void IsdnMgr_reset();
// The slot of a configured NAI, else null.
IsdnLink* IsdnMgr_findLink(int nai);
// The slot at a NAI from 0 to 255, configured or not.
IsdnLink& IsdnMgr_slot(int nai);

int IsdnMgr_configure(int nai, int device, int link, int variant);
int IsdnMgr_enable(int nai);
void IsdnMgr_physicalLinkUp(int nai);
void IsdnMgr_physicalLinkDown(int nai);
void IsdnMgr_activateReq(int nai);
void IsdnMgr_deactivateReq(int nai);
// From LAPD, in the stack thread.
void IsdnMgr_establishConf(int nai);
void IsdnMgr_establishInd(int nai);
void IsdnMgr_releaseInd(int nai);
void IsdnMgr_disabledInd(int nai);
void IsdnMgr_setRemoteFree(int nai, bool free);
// In the stack thread: the interface took another signalling variant; its
// calls are dropped.
void IsdnMgr_reconfigured(int nai);

bool IsdnMgr_ifIsPriNetwork(int nai);
bool IsdnMgr_ifIsPassive(int nai);

bool IsdnMgr_isHostFree();
void IsdnMgr_setHostFree(bool free);
bool IsdnMgr_isLocalFree();

// A line of the link logger with the link prefix of a NAI ("|D%0*d L%d| "),
// without a prefix for an unknown NAI.
void IsdnMgr_logLink(KLogLevel level, int nai, const char* fmt, ...) KPRINTF_FORMAT(3, 4);
// A line of the Q.931 logger with the call prefix ("|D%0*u L%u K%d| ").
void IsdnMgr_logCall(KLogLevel level, int nai, int callId, const char* fmt, ...)
    KPRINTF_FORMAT(4, 5);
// A line of a logger with the link prefix (call id -1) or the call prefix
// of a NAI; without a prefix for an unknown NAI.
void IsdnMgr_log(KLogger& log, KLogLevel level, int nai, int callId, const char* fmt, ...)
    KPRINTF_FORMAT(5, 6);
void IsdnMgr_vlog(KLogger& log, KLogLevel level, int nai, int callId, const char* fmt, va_list args)
    KPRINTF_FORMAT(5, 0);
