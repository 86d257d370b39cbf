#include "KIsdn/System/IsdnMgr.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#include "KIsdn/KIsdnExports.h"
#include "KIsdn/Lapd/LapdMgr.h"
#include "KIsdn/Q931/Q931Dlc.h"
#include "KIsdn/Q931/Q931Mgr.h"
#include "KIsdn/System/IsdnAdapters.h"
#include "KIsdn/System/IsdnConfig.h"
#include "KIsdn/System/IsdnLog.h"
#include "KIsdn/System/IsdnMsgQueue.h"
#include "KIsdn/System/IsdnMsgs.h"
#include "ROzozi/kstring.h"

namespace {
IsdnLink mLinkList[kIsdnMaxNai];
std::atomic<bool> mbHostFree{true};
constexpr bool mbLocalFree = true;  // the stack has no local-busy state

const char* const kStateNames[] = {"Disabled", "Enabled", "Released", "Activating", "Established"};
const char* const kVariantNames[] = {nullptr, "Endpoint", "Network", "Passive"};

IsdnLink* Known(int nai, const char* unknownText) {
    IsdnLink* slot = IsdnMgr_findLink(nai);
    if (!slot)
        IsdnLog_general().Error(unknownText, nai);
    return slot;
}

void ToLapd(int nai, uint8_t type, uint8_t source) {
    IsdnQueue_post<LapdMgrMsg>(nai, type, source, imLapd);
}

void ToQ931(int nai, uint8_t type, uint8_t source) {
    IsdnQueue_post<Q931MgrMsg>(nai, type, source, imQ931);
}
}  // namespace

const char* IsdnLinkStateName(int state) {
    return state >= 0 && state < static_cast<int>(std::size(kStateNames)) ? kStateNames[state]
                                                                          : "Unknown";
}

const char* IsdnVariantName(int variant) {
    if (variant >= ivUser && variant <= ivPassive)
        return kVariantNames[variant];
    static thread_local char unknown[8];
    snprintf(unknown, sizeof unknown, "0x%02X", static_cast<unsigned>(variant) & 0xFFu);
    return unknown;
}

void IsdnMgr_reset() {
    for (IsdnLink& slot : mLinkList)
        slot = IsdnLink{};
    mbHostFree = true;
}

IsdnLink* IsdnMgr_findLink(int nai) {
    if (!IsdnNai_valid(nai) || mLinkList[nai].nai != nai)
        return nullptr;
    return &mLinkList[nai];
}

IsdnLink& IsdnMgr_slot(int nai) {
    return mLinkList[nai];
}

void IsdnMgr_vlog(KLogger& log, KLogLevel level, int nai, int callId, const char* fmt,
                  va_list args) {
    if (!log.IsActive(level))
        return;
    rozozi::kstring text;
    text.vFormat(fmt, args);
    const IsdnLink* slot = IsdnMgr_findLink(nai);
    if (slot && callId == -1)
        log.LogLink(level, slot->device, slot->link, "%s", text.c_str());
    else if (slot)
        log.LogLinkAndCall(level, static_cast<unsigned>(slot->device),
                           static_cast<unsigned>(slot->link), callId, "%s", text.c_str());
    else if (callId == -1)
        log.Log(level, "%s", text.c_str());
    else
        log.LogCall(level, callId, "%s", text.c_str());
}

void IsdnMgr_log(KLogger& log, KLogLevel level, int nai, int callId, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    IsdnMgr_vlog(log, level, nai, callId, fmt, args);
    va_end(args);
}

void IsdnMgr_logLink(KLogLevel level, int nai, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    IsdnMgr_vlog(IsdnLog_link(), level, nai, -1, fmt, args);
    va_end(args);
}

void IsdnMgr_logCall(KLogLevel level, int nai, int callId, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    IsdnMgr_vlog(IsdnLog_q931(), level, nai, callId, fmt, args);
    va_end(args);
}

int IsdnMgr_configure(int nai, int device, int link, int variant) {
    if (!IsdnNai_valid(nai)) {
        IsdnLog_general().Error("Invalid nai number (nai=%d)", nai);
        return 0;
    }
    IsdnLink& slot = mLinkList[nai];
    if (slot.nai == nai) {
        IsdnMgr_logLink(klNotice, nai, "Reconfiguring link as %s", IsdnVariantName(variant));
        if (slot.variant != variant) {
            slot.state = lsDisabled;
            // The calls belong to the stack thread: they are dropped there,
            // before anything queued after this.
            IsdnQueue_post<IsdnEvent>(nai, ISDN_LINK_RECONFIGURED, imLinkManager, imLinkManager);
        }
    }
    slot.nai = nai;
    slot.device = device;
    slot.link = link;
    slot.variant = variant;
    return 1;
}

int IsdnMgr_enable(int nai) {
    IsdnLink* slot = Known(nai, "Invalid nai number (nai=%d)");
    if (!slot)
        return 0;
    if (slot->state != lsDisabled) {
        IsdnMgr_logLink(klNotice, nai, "Link already enabled");
        return 0;
    }
    LapdMgr_initConnection(nai);
    Q931Dlc_initContext(nai);
    slot->state = lsEnabled;
    DevMgr_linkActivateReq(nai);
    return 1;
}

void IsdnMgr_physicalLinkUp(int nai) {
    IsdnLink* slot = Known(nai, "Activate indication in invalid link (nai=%d)");
    if (!slot)
        return;
    // A line reported up again without going down in between (the host
    // activates a link when it configures it and again when the line
    // comes up) leaves the data link alone: a second SABME would reset a
    // link that the far end already answered, and frames sent on it in the
    // meantime would be lost or taken out of sequence.
    if (slot->state == lsActivating || slot->state == lsEstablished) {
        IsdnMgr_logLink(klTrace, nai, "Physical link already up");
        return;
    }
    slot->state = lsActivating;
    ToLapd(nai, LAPD_ESTABLISH_REQ, imLinkManager);
}

void IsdnMgr_physicalLinkDown(int nai) {
    IsdnLink* slot = Known(nai, "Deactivation indication in invalid link (nai=%d)");
    if (!slot)
        return;
    slot->state = lsEnabled;
    ToLapd(nai, LAPD_PHY_LINK_DOWN, imLinkManager);
    ToQ931(nai, ISDN_DL_RELEASED, imLinkManager);
}

void IsdnMgr_activateReq(int nai) {
    IsdnLink* slot = Known(nai, "Can't activate invalid link (nai=%d)");
    if (!slot)
        return;
    if (slot->state != lsDisabled) {
        IsdnMgr_logLink(klTrace, nai, "Link not disabled...");
        return;
    }
    ToLapd(nai, LAPD_ESTABLISH_REQ, imLinkManager);
}

void IsdnMgr_deactivateReq(int nai) {
    IsdnLink* slot = Known(nai, "Can't deactivate invalid link (nai=%d)");
    if (!slot)
        return;
    if (slot->state == lsDisabled) {
        IsdnMgr_logLink(klNotice, nai, "Already disabled...");
        return;
    }
    ToLapd(nai, LAPD_DISABLE_REQ, imLinkManager);
}

void IsdnMgr_establishConf(int nai) {
    IsdnLink* slot = Known(nai, "Can't establish invalid link (nai=%d)");
    if (!slot)
        return;
    if (slot->state == lsEstablished)
        IsdnMgr_logLink(klInfo, nai, "Establishing an already established link?");
    slot->state = lsEstablished;
    ToQ931(nai, ISDN_DL_ESTABLISHED, imLapd);
}

void IsdnMgr_establishInd(int nai) {
    if (Known(nai, "Can't establish invalid link (nai=%d)"))
        ToQ931(nai, ISDN_DL_ESTABLISHED, imLapd);
}

void IsdnMgr_releaseInd(int nai) {
    IsdnLink* slot = Known(nai, "Can't release invalid link (nai=%d)");
    if (!slot)
        return;
    slot->state = lsReleased;
    ToQ931(nai, ISDN_DL_RELEASED, imLapd);
}

void IsdnMgr_disabledInd(int nai) {
    IsdnLink* slot = Known(nai, "Can't disable invalid link (nai=%d)");
    if (!slot)
        return;
    slot->state = lsDisabled;
    ToQ931(nai, ISDN_DL_RELEASED, imLapd);
}

void IsdnMgr_setRemoteFree(int nai, bool free) {
    if (IsdnLink* slot = IsdnMgr_findLink(nai))
        slot->remoteFree = free ? 1 : 0;
}

void IsdnMgr_reconfigured(int nai) {
    Q931Mgr_dropCalls(nai, 0, true, false, kCauseLinkReconfigured);
}

bool IsdnMgr_ifIsPriNetwork(int nai) {
    const IsdnLink* slot = IsdnMgr_findLink(nai);
    if (!slot) {
        IsdnLog_general().Error("IsdnMgr_ifIsPriNetwork: can't find link (nai=%d)", nai);
        return false;
    }
    return slot->variant == ivNetwork;
}

bool IsdnMgr_ifIsPassive(int nai) {
    const IsdnLink* slot = IsdnMgr_findLink(nai);
    return slot && slot->variant == ivPassive;
}

bool IsdnMgr_isHostFree() {
    return mbHostFree;
}
void IsdnMgr_setHostFree(bool free) {
    mbHostFree = free;
}
bool IsdnMgr_isLocalFree() {
    return mbLocalFree;
}
